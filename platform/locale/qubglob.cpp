// Search half of the localization library: the handles of the shell's locale and of
// UTF-8, and character searches that step one character of the locale at a time.
#include "locale/qubglob.h"

#include <climits>
#include <cstring>

#include "platform/locale/charsets.h"

namespace {


// First (or, with `last`, last) position of the single-byte character `character`
// in `text`. Only a whole one-byte character matches, so a byte inside a multibyte
// character never does; an invalid byte is stepped over as one byte.
char* find_char(GCLocale locale, const char* text, int32_t character, bool last) {
  const tsh::locale::Charset* charset = tsh::locale::charset_of(locale);
  if (!charset || !text || character <= 0 || character > 0xFF) return nullptr;
  tsh::locale::CharReader reader(*charset);
  const char* found = nullptr;
  // The text is walked up to its NUL as it is searched, so a first match costs only the
  // text before it.
  for (const char* p = text; *p != '\0';) {
    const tsh::locale::DecodedChar c = reader.next(p, strnlen(p, MB_LEN_MAX));
    if (c.length == 1 && static_cast<unsigned char>(*p) == character) {
      found = p;
      if (!last) break;
    }
    p += c.length > 0 ? c.length : 1;
  }
  return const_cast<char*>(found);  // the text is the caller's, as with strchr
}

}  // namespace

extern "C" {

GCLocale adGlobGetQubLocale(int32_t* status) {
  const int result = tsh::locale::open_shell(tsh::locale::library().shell);
  if (status) *status = result;
  return tsh::locale::kShellHandle;
}

GCLocale adGlobGetUTF8Locale(int32_t* status) {
  const int result = tsh::locale::open_utf8(tsh::locale::library().utf8);
  if (status) *status = result;
  return tsh::locale::kUtf8Handle;
}

char* adGlobStrCharPtr(GCLocale locale, const char* text, int32_t character) {
  return find_char(locale, text, character, false);
}

char* adGlobStrCharLastPtr(GCLocale locale, const char* text, int32_t character) {
  return find_char(locale, text, character, true);
}

}  // extern "C"
