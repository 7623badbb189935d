// The statement loop: reads, substitutes, parses and carries out statements one at a
// time until the input ends or an exit statement runs; a nested script runs the loop
// again on its file.
#pragma once

#include <cstdint>
#include <string>

#include "driver/input_stream.h"
#include "server/hidden_input.h"
#include "server/session.h"

namespace tsh {

// Deepest nesting of script statements; a deeper one is refused like a missing file.
constexpr int kMaxScriptDepth = 64;

// What every loop level shares: the server gateway with its session, and the console
// from which login passwords are read.
struct LoopServices {
  Server& server;
  Session& session;
  Console& console;
};

// The settings the printers read, as the shell's settings stand now.
PrintSettings print_settings();

// The login values of the parse record: user (first text), password, host.
Credentials parse_credentials();

// Runs one loop level on `input`. `non_interactive` chooses echoing over prompting;
// `input_name` is shown when closing the input fails; `positional_count` is the
// number of parameters ($1..$n) of this level.
void statement_loop(InputStream& input, bool non_interactive, const std::string& input_name,
                    const LoopServices& services, std::int32_t positional_count);

}  // namespace tsh
