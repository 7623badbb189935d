// Conversion half of the localization library: start and stop, the conversion
// between the shell's locale and UTF-8, character classes. C linkage, no exceptions.
#include "locale/ruvivo32.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/locale/charsets.h"

using tsh::locale::Charset;
using tsh::locale::CharReader;
using tsh::locale::DecodedChar;

namespace {

// Most UTF-8 bytes that one byte can become; the ratio for handles we do not know.
constexpr int32_t kMaxUtf8Length = 4;

// Length of the run of ASCII bytes (below 0x80) at the start of `text`. Every code set
// the library opens is ASCII-compatible, so such a run is the same text in all of them.
std::size_t ascii_prefix(const char* text, std::size_t length) {
  std::size_t pos = 0;
  for (; pos + 8 <= length; pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + pos, sizeof word);
    if (word & 0x8080808080808080ull) break;
  }
  while (pos < length && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

// Copies `length` bytes after checking that they are valid text of `charset`; runs of
// ASCII need no decoding.
int32_t checked_copy(const Charset& charset, char* target, int32_t target_size, const char* source,
                     int32_t length) {
  const auto total = static_cast<std::size_t>(length);
  std::size_t pos = ascii_prefix(source, total);
  if (pos < total) {
    CharReader reader(charset);
    while (pos < total) {
      const DecodedChar c = reader.next(source + pos, total - pos);
      if (c.length == 0) return -1;
      pos += static_cast<std::size_t>(c.length);
      pos += ascii_prefix(source + pos, total - pos);
    }
  }
  if (length >= target_size) return -1;  // no room for the terminator
  std::memcpy(target, source, total);
  target[length] = '\0';
  return length + 1;
}

// Converts with the cached descriptor `cd`, reset first; stops at the first invalid
// or incomplete character and never writes past `target_size`.
int32_t iconv_convert(iconv_t cd, char* target, int32_t target_size, const char* source,
                      int32_t length) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(source);  // iconv does not write its input
  std::size_t in_left = static_cast<std::size_t>(length);
  char* out = target;
  std::size_t out_left = static_cast<std::size_t>(target_size) - 1;  // keep the terminator
  const auto failed = static_cast<std::size_t>(-1);
  if (iconv(cd, &in, &in_left, &out, &out_left) == failed) return -1;
  if (iconv(cd, nullptr, nullptr, &out, &out_left) == failed) return -1;  // shift state
  *out = '\0';
  return static_cast<int32_t>(out - target) + 1;
}

// Converts between two open locales; -1 on invalid input or lack of room.
int32_t convert(const Charset& to, char* target, int32_t target_size, const Charset& from,
                const char* source, int32_t length) {
  if (length == 0) {
    target[0] = '\0';
    return 1;
  }
  const bool plain_ascii = ascii_prefix(source, static_cast<std::size_t>(length)) ==
                           static_cast<std::size_t>(length);
  if (plain_ascii || &to == &from || (to.utf8 && from.utf8)) {
    return checked_copy(from, target, target_size, source, length);
  }
  if (to.utf8) return iconv_convert(from.to_utf8, target, target_size, source, length);
  if (from.utf8) return iconv_convert(to.from_utf8, target, target_size, source, length);
  return -1;  // two different non-UTF-8 locales: not a pair the library holds
}

}  // namespace

extern "C" {

int GCInit(const char* path, int32_t, int32_t, int32_t, int32_t) {
  struct stat info;
  return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 0 : 1;
}

int32_t GCConversionRatio(GCLocale from, GCLocale to, int32_t) {
  const Charset* source = tsh::locale::charset_of(from);
  const Charset* target = tsh::locale::charset_of(to);
  if (!source || !target) return kMaxUtf8Length;
  return target->utf8 && !source->utf8 ? source->ratio_to_utf8 : 1;
}

int32_t GCConvertString(GCLocale target_locale, char* target, int32_t target_size,
                        GCLocale source_locale, const char* source, int32_t source_length,
                        int32_t) {
  if (!target || target_size <= 0) return -1;
  const Charset* to = tsh::locale::charset_of(target_locale);
  const Charset* from = tsh::locale::charset_of(source_locale);
  int32_t result = -1;
  if (to && from && source_length >= 0 && (source || source_length == 0)) {
    result = convert(*to, target, target_size, *from, source, source_length);
  }
  if (result < 0) target[0] = '\0';  // a failed conversion leaves an empty string
  return result;
}

int32_t GCGetCharType(GCLocale locale, const char* character, uint32_t) {
  const Charset* charset = tsh::locale::charset_of(locale);
  if (!charset || !character) return 0;
  CharReader reader(*charset);
  const DecodedChar c = reader.next(character, strnlen(character, MB_LEN_MAX));
  if (c.length == 0 || c.code == 0) return 0;
  if (c.code >= U'0' && c.code <= U'9') return GC_CLASS_DIGIT;  // ASCII digits only
  return tsh::locale::is_letter(*charset, c.code) ? GC_CLASS_LETTER : 0;
}

int GCReleaseLocale(GCLocale locale, int32_t) {
  tsh::locale::LocaleLibrary& lib = tsh::locale::library();
  Charset* charset = locale == tsh::locale::kUtf8Handle    ? &lib.utf8
                     : locale == tsh::locale::kShellHandle ? &lib.shell
                                                           : nullptr;
  if (!charset || !charset->open) return 1;
  tsh::locale::close_charset(*charset);
  return 0;
}

int GCTerm(int32_t) {
  tsh::locale::LocaleLibrary& lib = tsh::locale::library();
  tsh::locale::close_charset(lib.utf8);
  tsh::locale::close_charset(lib.shell);
  return 0;
}

}  // extern "C"
