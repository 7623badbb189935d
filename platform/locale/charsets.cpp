// Opening and closing the locales behind the handles, and stepping through their
// text one character at a time.
#include "platform/locale/charsets.h"

#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwctype>

#include "locale/qubglob.h"
#include "platform/locale/utf8_decode.h"

namespace tsh::locale {
namespace {

// Bound for multibyte code sets: a character of two or more bytes is one code point
// (at most 4 UTF-8 bytes, so 2 per byte); single-byte characters are measured.
constexpr int32_t kMultibyteRatio = 3;

// Code sets read as UTF-8: UTF-8 itself and the C/POSIX locale's ASCII, which the
// shell treats as UTF-8.
bool is_treated_as_utf8(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0 ||
         strcasecmp(codeset, "ANSI_X3.4-1968") == 0;
}

// MB_CUR_MAX of the locale `ctype`.
std::size_t max_char_length(locale_t ctype) {
  const locale_t previous = uselocale(ctype);
  const std::size_t length = MB_CUR_MAX;
  uselocale(previous);
  return length;
}

// LC_CTYPE of C.UTF-8 for classifying UTF-8 text; null when it is not installed.
locale_t new_utf8_ctype() { return newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr); }

// The one C.UTF-8 LC_CTYPE of the process, opened at the first question that needs it
// and kept to the end.
locale_t shared_utf8_ctype() {
  static const locale_t ctype = new_utf8_ctype();
  return ctype;
}

}  // namespace

int32_t measure_ratio(iconv_t to_utf8, bool multibyte) {
  int32_t ratio = 1;
  for (int byte = 1; byte < 256; ++byte) {  // every byte that is a character by itself
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* in_pos = in;
    char* out_pos = out;
    std::size_t in_left = 1, out_left = sizeof out;
    iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_utf8, &in_pos, &in_left, &out_pos, &out_left) != static_cast<std::size_t>(-1) &&
        in_left == 0) {
      ratio = std::max(ratio, static_cast<int32_t>(sizeof out - out_left));
    }
  }
  iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
  return multibyte ? std::max(ratio, kMultibyteRatio) : ratio;
}

// Process-wide: the localization library's open locales live behind its C functions,
// which hand out plain integer handles.
LocaleLibrary& library() {
  static LocaleLibrary state;
  return state;
}

const Charset* charset_of(GCLocale handle) {
  LocaleLibrary& lib = library();
  const Charset* charset = handle == kUtf8Handle    ? &lib.utf8
                           : handle == kShellHandle ? &lib.shell
                                                    : nullptr;
  return charset && charset->open ? charset : nullptr;
}

int open_utf8(Charset& charset) {
  close_charset(charset);
  charset.utf8 = true;
  charset.utf8_letters = true;  // without C.UTF-8 only ASCII letters are letters
  charset.open = true;
  return 0;
}

int open_shell(Charset& charset) {
  close_charset(charset);
  const int status = std::setlocale(LC_CTYPE, "") ? 0 : ADGLOB_STATUS_DEFAULTED;
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  locale_t process = newlocale(LC_CTYPE_MASK, name ? name : "C", nullptr);
  if (!process) return 1;
  const char* codeset = nl_langinfo_l(CODESET, process);
  if (is_treated_as_utf8(codeset)) {
    charset.utf8 = true;
    if (strcasecmp(codeset, "ANSI_X3.4-1968") == 0) {
      // Classify as UTF-8 too: the C locale knows no letters beyond ASCII.
      freelocale(process);
      process = nullptr;
      charset.utf8_letters = true;
    }
    charset.ctype = process;
  } else {
    charset.ctype = process;
    charset.to_utf8 = iconv_open("UTF-8", codeset);
    charset.from_utf8 = iconv_open(codeset, "UTF-8");
    if (charset.to_utf8 == (iconv_t)-1 || charset.from_utf8 == (iconv_t)-1) {
      close_charset(charset);
      return 1;
    }
    charset.ratio_to_utf8 = measure_ratio(charset.to_utf8, max_char_length(process) > 1);
  }
  charset.open = true;
  return status;
}

void close_charset(Charset& charset) {
  if (charset.to_utf8 != (iconv_t)-1) iconv_close(charset.to_utf8);
  if (charset.from_utf8 != (iconv_t)-1) iconv_close(charset.from_utf8);
  if (charset.ctype) freelocale(charset.ctype);
  charset = Charset{};
}

CharReader::CharReader(const Charset& charset) : charset_(charset) {
  if (!charset.utf8 && charset.ctype) previous_ = uselocale(charset.ctype);
}

CharReader::~CharReader() {
  if (previous_) uselocale(previous_);
}

DecodedChar CharReader::next(const char* p, std::size_t avail) {
  if (charset_.utf8) {
    char32_t code = 0;
    const int length = decode_utf8(reinterpret_cast<const unsigned char*>(p), avail, &code);
    return {length, length ? code : 0};
  }
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, p, avail, &state_);
  if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
    state_ = std::mbstate_t{};  // the state is unspecified after an error
    return {0, 0};
  }
  if (length == 0) return {1, 0};  // the NUL character
  return {static_cast<int>(length), static_cast<char32_t>(wide)};
}

bool is_letter(const Charset& charset, char32_t code) {
  const auto wide = static_cast<wint_t>(code);
  locale_t ctype = charset.ctype;
  if (charset.utf8_letters) {
    if (code < 0x80) return (code >= U'a' && code <= U'z') || (code >= U'A' && code <= U'Z');
    ctype = shared_utf8_ctype();
  }
  return ctype ? iswalpha_l(wide, ctype) != 0 : std::iswalpha(wide) != 0;
}

}  // namespace tsh::locale
