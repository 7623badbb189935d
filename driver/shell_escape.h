// The shell escape: a command run by /bin/sh, or an interactive shell.
#pragma once

#include <string>

#include "base/output.h"

namespace tsh {

// What the shell escape statement runs: the system's command interpreter in the shell,
// a recording stand-in where commands must not run (fuzzing).
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // `shell TEXT;`: the command interpreter on TEXT; `out` is flushed before it starts
  // and says when it cannot be started. True when the command ended with status 0.
  virtual bool run_command(const std::string& command, TextSink& out) = 0;
  // A bare `shell;` at the console: the interactive shell; true as for run_command.
  virtual bool run_interactive_shell(TextSink& out) = 0;
};

// The system's command interpreter (run_command and run_interactive_shell below).
CommandRunner& system_commands();

// Runs `command` with "/bin/sh -c" and waits for it. When the program cannot be started,
// prints "\n      qubtsh error: Could not start the shell PROGRAM: REASON\n" on `out` (so
// for run_interactive_shell too). True when it ended with status 0 (a batch job counts
// anything else, a signal too, as a failure; the transcript shows nothing of it).
bool run_command(const std::string& command, TextSink& out);

// Starts the interactive shell named by $SHELL (else /bin/sh) and waits for it.
bool run_interactive_shell(TextSink& out);

}  // namespace tsh
