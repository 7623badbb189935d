// The shell's settings and run status: process-wide values that the command line, the
// settings statements and the statement loop change, and that the printers read.
#pragma once

#include <cstdint>

namespace tsh {

constexpr std::uint32_t kDefaultStatementSize = 81920;
constexpr std::uint32_t kDefaultColumnWidth = 20;
constexpr std::uint32_t kMinColumnWidth = 8;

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
  // Lowest server message level printed: 0 all, 1 warning, 2 error, 5 serious, 6 fatal.
  std::int16_t message_level = 0;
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

extern ShellSettings g_settings;

}  // namespace tsh
