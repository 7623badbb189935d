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
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool control = (byte < 0x20 && c != '\t' && (c != '\n' || escapes.line_feed)) || byte == 0x7F;
    if ((escapes.controls && control) || (escapes.high && byte > 0x7F)) {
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
