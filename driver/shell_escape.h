// The shell escape: a command run by /bin/sh, or an interactive shell.
#pragma once

#include <string>

namespace tsh {

// Runs `command` with "/bin/sh -c" and waits for it; its status is not used. When the
// program cannot be started, prints "\n      qubtsh error: Could not start the shell
// PROGRAM: REASON\n" (so for run_interactive_shell too).
void run_command(const std::string& command);

// Starts the interactive shell named by $SHELL (else /bin/sh) and waits for it.
void run_interactive_shell();

}  // namespace tsh
