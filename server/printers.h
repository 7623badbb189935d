// Printing what the server returns after a statement or a session attempt: the result
// table, as the fixed-width table or in a data format (TSH_FORMAT), and the messages with
// level name, number and text, filtered by the message level. One entry point per
// client-library generation; both hand their tables to the same table writers.
#pragma once

#include <cstdint>

#include "base/output.h"
#include "language/settings.h"
#include "language/string_list.h"
#include "server/client_library.h"
#include "server/json_text.h"
#include "server/statement_tally.h"

namespace tsh {

// The settings the printers read, as they stand when the statement runs.
struct PrintSettings {
  std::int16_t message_level = 0;   // lowest level printed at the end of a statement
  std::uint32_t column_width = 20;  // w: the width of every result column (>= 8)
  TableFormat format = TableFormat::Fixed;  // fixed-width table or a data format
};

// Asks (once per request) whether the user wants the rest of a table cut short: Ctrl-C
// at an interactive terminal.
using CutRequest = bool (*)();

// The line printed where a table was cut short; the statement's messages still follow.
inline const std::string kOutputCut = error_text(text::kOutputCut) + "\n";

// What a printer prints with: the library it fetches from, where the text goes, the
// held-message list into which messages are collected while a table prints, what
// tells it to stop printing rows (none: never), and how texts of the shell's locale
// become JSON (by default: the locale is UTF-8).
struct PrintContext {
  ClientLibrary& library;
  TextSink& out;
  StringList& held;
  PrintSettings settings;
  CutRequest cut_requested = nullptr;
  JsonText json = {};
  StatementTally* tally = nullptr;  // counts rows printed and messages received, or none
  bool session_lost = false;  // the lost session (110) has been told: it is told once
};

// Prints (or, when `collect`, appends to the held list) the current library's pending
// messages of level `lowest` and above; returns the last level or status seen.
int print_current_messages(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                           int lowest, bool collect);

// After a session attempt (`messages_only`) or a statement on the current library:
// "\n", the table when the statement has columns, the held messages, then the
// remaining messages at the message level. Returns 0.
int print_current_results(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                          bool messages_only);

// The same for the legacy library. A broken message stack is fatal.
int print_legacy_results(PrintContext& context, std::uint16_t session, bool messages_only);

// The cell formatter the current library calls for each value: writes the data cell of
// the value at `value` (type 1 boolean byte, 2 double, 3 text; null: an empty cell) into
// `output` (zeroed first, `output_size` bytes, never written past). Returns 0, or 2 for
// another type, or when no statement is being printed. Its argument list is fixed by the
// library, so it finds the column width through the printer context of the statement
// (FormatCellScope).
int format_cell(const void* value, char* output, std::uint32_t output_size,
                const std::int32_t* type);

// Makes `context` the one format_cell reads for the life of the object (one statement).
class FormatCellScope {
 public:
  explicit FormatCellScope(const PrintContext& context);
  ~FormatCellScope();
  FormatCellScope(const FormatCellScope&) = delete;
  FormatCellScope& operator=(const FormatCellScope&) = delete;

 private:
  const PrintContext* saved_;
};

}  // namespace tsh
