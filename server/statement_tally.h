// What the server sent for one statement or login, counted for the run log: the result
// rows printed and every message received by level (whatever the message level lets
// through to the console), with the first message of level 2 or above.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tsh {

struct StatementTally {
  std::uint64_t rows = 0;                          // result rows printed
  std::map<std::int32_t, std::uint64_t> messages;  // messages received, by level
  std::optional<std::int32_t> first_error_number;  // the first message of level 2 or above
  std::string first_error_text;
  bool incomplete = false;  // a library call failed while the result was read: rows are lost

  // Empties the tally, keeping its storage (before every statement: cheap when empty).
  void clear() {
    rows = 0;
    if (!messages.empty()) messages.clear();
    first_error_number.reset();
    first_error_text.clear();
    incomplete = false;
  }

  // Counts a message of `level`.
  void message(std::int32_t level, std::int32_t number, std::string_view text) {
    ++messages[level];
    if (level >= 2 && !first_error_number) {
      first_error_number = number;
      first_error_text.assign(text);
    }
  }
};

}  // namespace tsh
