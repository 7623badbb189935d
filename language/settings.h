// The shell's settings and run status: what the command line, the settings statements
// and the statement loop change, and what the printers read. One per run of the shell,
// in its context.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tsh {

constexpr std::uint32_t kDefaultStatementSize = 81920;
constexpr std::uint32_t kDefaultColumnWidth = 20;
constexpr std::uint32_t kMinColumnWidth = 8;

// Lowest server message level printed, as the settings statement and -m name them.
namespace message_level {
inline constexpr std::int16_t kAll = 0;  // all, info, feedback, default of -m
inline constexpr std::int16_t kWarning = 1;
inline constexpr std::int16_t kError = 2;  // error, and the bare statement
inline constexpr std::int16_t kSerious = 5;
inline constexpr std::int16_t kFatal = 6;
}  // namespace message_level

// How result tables are printed (TSH_FORMAT).
enum class TableFormat {
  Fixed,  // the fixed-width table of the shell
  Csv,    // RFC 4180: header row, CRLF line ends, fields quoted when they must be
  Tsv,    // header row; tab, line break and backslash escaped; \N for null
  Json,   // one JSON object per row, on a line of its own
};

struct ShellSettings {
  // Longest statement in bytes, its semicolon included; only ever grows.
  std::uint32_t max_statement_size = kDefaultStatementSize;
  // Set when max_statement_size has grown; the statement loop then resizes its buffers.
  bool statement_size_changed = false;
  // Lowest server message level printed (message_level above).
  std::int16_t message_level = message_level::kAll;
  // Width of a result column, 8 to max_statement_size.
  std::uint32_t column_width = kDefaultColumnWidth;
  // Status of the last statement sent to the server or value of the last exit
  // statement; the process exit status.
  std::int32_t last_status = 0;
  // Set by the exit statement; every statement-loop level ends on its way out.
  bool exit_requested = false;
  // How result tables are printed; set at start-up from TSH_FORMAT.
  TableFormat table_format = TableFormat::Fixed;
};

// What a settings statement asks for, as the grammar recognised it; the statement loop
// (and the script checker) apply it with apply_setting_changes.
struct SettingChanges {
  std::optional<std::int16_t> message_level;
  std::optional<std::uint32_t> column_width;
  std::optional<std::uint32_t> statement_size;  // a size larger than the current one
};

// Applies `changes` to `settings`; a larger statement size sets statement_size_changed.
void apply_setting_changes(const SettingChanges& changes, ShellSettings& settings);

// The status of an exit statement from its leading decimal digits; false when the value
// does not fit a signed 32-bit status (the statement is then in error).
bool exit_status_value(std::string_view text, std::int32_t& value);

}  // namespace tsh
