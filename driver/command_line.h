// The command line: where statements come from, the login it asks for, the message
// level and the positional parameters; and the usage text for every mistake in it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "driver/input_stream.h"
#include "language/secure_text.h"

namespace tsh {

struct CommandLine {
  std::unique_ptr<InputStream> input;   // the script file, or standard input
  std::string input_name;               // the script path, "stdin" or "null"
  bool non_interactive = false;         // statements from a script file or -i
  bool login_requested = false;         // -l, -u, -p or -s was given
  SecureText user;                      // -l or -u
  SecureText password;                  // -l or -p
  SecureText host;                      // -s
  std::optional<std::int16_t> message_level;  // -m
  std::vector<std::string_view> arguments;  // $1..$n
};

// Interprets the arguments after the program name. The password's bytes in `argv` are
// overwritten with 'x' once copied, so the process list does not show it. A mistake
// prints the usage text on standard error and ends the process with kExitFailure; -h
// shows the help page from `installation_root` on `out` and ends the process. Script
// files are read with `out` flushed before every read.
CommandLine interpret_command_line(int argc, char** argv, const std::string& installation_root,
                                   OutputChannel& out);

// Writes the usage text to `stream`, after "\n      qubtsh error:\n" on standard error.
void print_usage(std::FILE* stream);

}  // namespace tsh
