// Exact UTF-8 decoding of one character, used wherever the text is UTF-8 (glibc's
// mbrtowc does not decode UTF-8 in the C locale, which the shell treats as UTF-8).
#ifndef TSH_PLATFORM_LOCALE_UTF8_DECODE_H
#define TSH_PLATFORM_LOCALE_UTF8_DECODE_H

#include <cstddef>

namespace tsh::locale {

// Length (1-4) of the well-formed UTF-8 character at `p`, its code point in `code`;
// 0 for a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF or a character that does not end within `avail` bytes.
int decode_utf8(const unsigned char* p, std::size_t avail, char32_t* code);

}  // namespace tsh::locale

#endif
