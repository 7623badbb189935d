// The statement loop: reads, substitutes, parses and carries out statements one at a
// time until the input ends or an exit statement runs; a nested script runs the loop
// again on its file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "driver/input_stream.h"
#include "driver/shell_context.h"
#include "driver/shell_escape.h"
#include "driver/statement_history.h"
#include "server/hidden_input.h"
#include "server/session.h"

namespace tsh {

// Deepest nesting of script statements; a deeper one is refused like a missing file.
constexpr int kMaxScriptDepth = 64;
// Why a script statement deeper than that is refused.
std::string too_deep_text();

// Where a nested script or spool file named in a statement is opened, or why the shell
// may not open it.
struct FilePath {
  FilePath(std::string opened) : path(std::move(opened)) {}  // NOLINT: a path is allowed
  std::string path;     // what is opened
  std::string refused;  // why it may not be opened; empty: it may
};

// How the names of nested scripts and spool files become paths: as they are in the
// shell; below one directory in restricted mode; inside one directory where files must
// stay in one place (fuzzing).
class FileNames {
 public:
  virtual ~FileNames() = default;
  virtual FilePath path_of(std::string_view name) = 0;
};

// Names taken as they are.
FileNames& plain_file_names();

// What every loop level shares besides the shell's context: the server gateway, the
// console from which login passwords are read, what the shell escape runs, how file
// names become paths, and the history that statements typed at an editing prompt go to.
struct LoopServices {
  Server& server;
  Console& console;
  CommandRunner& commands;
  FileNames& files;
  StatementNotes& history;
};

// The settings the printers read, as `settings` stand now.
PrintSettings print_settings(const ShellSettings& settings);

// The login values of the parse record: user (first text), password, host.
Credentials parse_credentials(ParseRecord& parse);

// Runs one loop level on `input` in `context`. `non_interactive` chooses echoing over
// prompting; `input_name` is shown when closing the input fails; `positional_count` is
// the number of parameters ($1..$n) of this level.
void statement_loop(ShellContext& context, InputStream& input, bool non_interactive,
                    const std::string& input_name, const LoopServices& services,
                    std::int32_t positional_count);

}  // namespace tsh
