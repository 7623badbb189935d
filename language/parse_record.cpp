// The parse record's operations, and how settings statements change the settings.
#include "language/parse_record.h"

#include "language/settings.h"

namespace tsh {

void ParseRecord::clear_texts() {
  wipe(first_text);
  wipe(second_text);
  wipe(third_text);
  wipe(echo_text);
}

void ParseRecord::fail(Message id, std::string_view argument) {
  kind = Kind::Error;
  messages.append_message(id, argument);
}

// Applies only the changes the statement recorded; a statement size at or below the current
// maximum is ignored, so the maximum only grows and statement_size_changed is set only when it
// does.
void apply_setting_changes(const SettingChanges& changes, ShellSettings& settings) {
  if (changes.message_level) settings.message_level = *changes.message_level;
  if (changes.column_width) settings.column_width = *changes.column_width;
  if (changes.statement_size && *changes.statement_size > settings.max_statement_size) {
    settings.max_statement_size = *changes.statement_size;
    settings.statement_size_changed = true;
  }
}

// Reads the leading digits and stops at the first non-digit; empty text gives 0 and true.
bool exit_status_value(std::string_view text, std::int32_t& value) {
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    // Checking each digit keeps the 64-bit number from overflowing, since it never exceeds
    // INT32_MAX before the multiply; on false, `value` is left as it was.
    if (number > INT32_MAX) return false;
  }
  value = static_cast<std::int32_t>(number);
  return true;
}

}  // namespace tsh
