// UTF-8 decoder following the table of well-formed byte sequences: every byte
// range is checked, so no ill-formed sequence is ever accepted or read past `avail`.
#include "platform/locale/utf8_decode.h"

namespace tsh::locale {

int decode_utf8(const unsigned char* p, std::size_t avail, char32_t* code) {
  if (avail == 0) return 0;
  const unsigned lead = p[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  int length;
  char32_t value;
  unsigned low = 0x80, high = 0xBF;  // range allowed for the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates U+D800-U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // continuation byte, C0/C1 (always overlong) or F5-FF
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= avail) return 0;
    const unsigned byte = p[i];
    if (byte < low || byte > high) return 0;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (byte & 0x3F);
  }
  *code = value;
  return length;
}

}  // namespace tsh::locale
