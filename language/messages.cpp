// The message table and its formatting.
#include "language/messages.h"

#include <array>

namespace tsh {
namespace {

// Each entry is a prefix, whether it takes the argument, and a suffix.
struct Entry {
  std::string_view before;
  bool takes_argument;
  std::string_view after;
};

constexpr std::array<Entry, 11> kTable{{
    {"zozera error: Bad Variable Name - $", true, "\n"},
    {"zozera error: Statement exceeds maximum possible size\n", false, ""},
    {"zozera error: Variable doesn't exist - $", true, "\n"},
    {"zozera error: End of File breaks the statement\n", false, ""},
    {"zozera error: Parse error near ", true, "\n"},
    {"zozera error: Bad Exit Status - ", true, "\n"},
    {"zozera error: Bad size for column width - ", true, "\n"},
    {"", true, ""},
    {"zozera error: Bad statement size - ", true, "\n"},
    {"zozera error: Invalid character in statement near ", true, "\n"},
    {"zozera error: Not enough memory for the statement\n", false, ""},
}};

// Length (2 to 4) of the well-formed UTF-8 character of several bytes that starts
// `text`, or 0: a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, a character cut short.
std::size_t utf8_length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead < 0xC2 || lead > 0xF4 || text.size() < length) return 0;
  // The second byte's range narrows after E0, ED, F0 and F4 (RFC 3629).
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string format_message(Message id, std::string_view argument) {
  const Entry& entry = kTable.at(static_cast<std::size_t>(id));
  std::string line;
  line.reserve(entry.before.size() + argument.size() + entry.after.size());
  line += entry.before;
  if (entry.takes_argument) line += argument;
  line += entry.after;
  return line;
}

SecureText visible_text(std::string_view text, Escapes escapes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  SecureText shown;
  std::size_t utf8_left = 0;  // bytes still to come of a well-formed UTF-8 character
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    auto byte = static_cast<unsigned char>(c);
    bool control = (byte < 0x20 && c != '\t' && (c != '\n' || escapes.line_feed)) || byte == 0x7F;
    bool stray = false;
    if (escapes.not_utf8 && byte > 0x7F) {
      if (utf8_left == 0) utf8_left = utf8_length(text.substr(at));
      stray = utf8_left == 0;
      if (!stray) --utf8_left;
    }
    if ((escapes.controls && control) || (escapes.high && byte > 0x7F) || stray) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace tsh
