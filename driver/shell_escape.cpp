// The shell escape. Standard output is flushed first so that the command's output
// follows ours; like system(3), the shell ignores SIGINT and SIGQUIT while it waits. A
// program that cannot be started is reported with one shell error line. The command gets
// the default actions of SIGINT, SIGQUIT and SIGPIPE whatever the shell was started with;
// SIGTERM or SIGHUP while it runs end the shell (the command is not waited for).
#include "driver/shell_escape.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "platform/console/termination.h"

extern char** environ;

namespace tsh {
namespace {

// Ignores SIGINT and SIGQUIT for the life of the object; the child gets the defaults.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

// Starts argv[0] (a path: a bare name is not searched for) and waits for it to end;
// when it cannot be started, says so and why.
bool spawn_and_wait(char* const argv[], TextSink& out) {
  out.flush();
  IgnoreInterrupts guard;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);  // a command in a pipeline ends when its reader goes
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  int failure = posix_spawn(&child, argv[0], nullptr, &attributes, argv, environ);
  int status = 0;
  if (failure == 0) wait_for_child(child, &status);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) {
    out.say("\n" + error_text(text::kCantStartShell, argv[0], std::strerror(failure)) + "\n");
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool run_command(const std::string& command, TextSink& out) {
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  std::string text = command;
  char* argv[] = {sh, dash_c, text.data(), nullptr};
  return spawn_and_wait(argv, out);
}

bool run_interactive_shell(TextSink& out) {
  const char* shell = std::getenv("SHELL");
  std::string program = shell != nullptr && shell[0] != '\0' ? shell : "/bin/sh";
  char* argv[] = {program.data(), nullptr};
  return spawn_and_wait(argv, out);
}

namespace {

class SystemCommands final : public CommandRunner {
 public:
  bool run_command(const std::string& command, TextSink& out) override {
    return tsh::run_command(command, out);
  }
  bool run_interactive_shell(TextSink& out) override { return tsh::run_interactive_shell(out); }
};

}  // namespace

CommandRunner& system_commands() {
  static SystemCommands commands;
  return commands;
}

}  // namespace tsh
