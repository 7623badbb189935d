// The locales behind the library's handles: how each one's text is decoded one
// character at a time and converted to and from UTF-8. Internal to the library.
#ifndef TSH_PLATFORM_LOCALE_CHARSETS_H
#define TSH_PLATFORM_LOCALE_CHARSETS_H

#include <iconv.h>
#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "locale/ruvivo32.h"

namespace tsh::locale {

// Handle of the UTF-8 locale.
constexpr GCLocale kUtf8Handle = 1;
// Handle of the shell's locale (the process locale).
constexpr GCLocale kShellHandle = 2;

// One open locale. Descriptors are opened once here and reset on every use.
struct Charset {
  bool open = false;                          // handle handed out and not yet released
  bool utf8 = false;                          // text is UTF-8: decoded by decode_utf8
  locale_t ctype = nullptr;                   // LC_CTYPE for mbrtowc and iswalpha_l
  // UTF-8 text classified by C.UTF-8's LC_CTYPE, which is opened the first time a letter
  // beyond ASCII is asked about (opening it reads the locale files): `ctype` stays null.
  bool utf8_letters = false;
  iconv_t to_utf8 = (iconv_t)-1;              // this code set -> UTF-8 (not for UTF-8)
  iconv_t from_utf8 = (iconv_t)-1;            // UTF-8 -> this code set (not for UTF-8)
  int32_t ratio_to_utf8 = 1;                  // most UTF-8 bytes one byte becomes
};

// Process-wide state of the library. The shell is single-threaded; nothing here is
// locked.
struct LocaleLibrary {
  Charset utf8;   // behind kUtf8Handle
  Charset shell;  // behind kShellHandle
};

// The one library state of the process.
LocaleLibrary& library();

// The open locale behind `handle`; null for an unknown or released handle.
const Charset* charset_of(GCLocale handle);

// Opens the UTF-8 locale; 0 on success.
int open_utf8(Charset& charset);

// Opens the process locale from the environment as the shell's locale. Returns 0,
// ADGLOB_STATUS_DEFAULTED when the environment names a locale that is not installed
// (the process locale is kept), or 1 when its code set cannot be converted.
int open_shell(Charset& charset);

// Frees what `charset` holds and marks it released.
void close_charset(Charset& charset);

// Most UTF-8 bytes that one byte of the code set behind `to_utf8` can become;
// `multibyte` when that code set also has characters of several bytes.
int32_t measure_ratio(iconv_t to_utf8, bool multibyte);

// One decoded character: `length` bytes (0 = invalid or incomplete), value `code`.
struct DecodedChar {
  int length;
  char32_t code;
};

// Steps through text one character of a locale. While it lives the thread runs in
// that locale's LC_CTYPE (mbrtowc reads it); the previous locale is restored after.
class CharReader {
 public:
  explicit CharReader(const Charset& charset);
  ~CharReader();
  CharReader(const CharReader&) = delete;
  CharReader& operator=(const CharReader&) = delete;

  // The character at `p`, looking at no more than `avail` bytes.
  DecodedChar next(const char* p, std::size_t avail);

 private:
  const Charset& charset_;
  locale_t previous_ = nullptr;  // thread locale to restore; null when not switched
  std::mbstate_t state_{};
};

// True when `code` is a letter in the locale's character classes.
bool is_letter(const Charset& charset, char32_t code);

}  // namespace tsh::locale

#endif
