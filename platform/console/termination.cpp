// Waiting for input or for a child so that SIGTERM and SIGHUP always end the wait: the
// handlers restart interrupted calls (no write of the output is ever cut short), so the
// waits use ppoll, which a handled signal always interrupts, with the signals blocked
// from the last check until the wait begins. SIGINT is a third such signal while the
// shell reads from a terminal: it asks for the current wait (or table) to be given up.
#include "platform/console/termination.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tsh {
namespace {

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

// One ppoll on `ready` with the signals open only inside it; ends the process when a
// termination signal arrived. With `stop_on_interrupt`, a Ctrl-C already noted ends it at
// once (-1, EINTR). Returns ppoll's answer (-1 with errno on an error).
int poll_once(pollfd& ready, int timeout_ms, bool stop_on_interrupt) {
  sigset_t blocked = termination_signals();
  sigset_t open;
  sigprocmask(SIG_BLOCK, &blocked, &open);
  end_if_termination_requested();
  if (stop_on_interrupt && g_interrupt_noted != 0) {
    sigprocmask(SIG_SETMASK, &open, nullptr);
    errno = EINTR;
    return -1;
  }
  timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  int answer = ppoll(&ready, 1, timeout_ms < 0 ? nullptr : &limit, &open);
  int error = errno;
  sigprocmask(SIG_SETMASK, &open, nullptr);  // a signal held back arrives here
  end_if_termination_requested();
  errno = error;
  return answer;
}

void note_interrupt(int) { g_interrupt_noted = 1; }

}  // namespace

void enable_interrupt_requests() {
  struct sigaction note {};
  note.sa_handler = note_interrupt;
  sigemptyset(&note.sa_mask);
  note.sa_flags = SA_RESTART;
  sigaction(SIGINT, &note, nullptr);
}

int wait_for_input(int fd, int timeout_ms) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    int answer = poll_once(ready, timeout_ms, true);
    if (answer >= 0 || errno != EINTR) return answer;
    if (g_interrupt_noted != 0) return -1;  // Ctrl-C: errno is EINTR
    if (timeout_ms >= 0) return 0;          // another signal: counts as the time passing
  }
}

void wait_for_child(pid_t pid, int* status) {
  // A descriptor that becomes readable when the child ends (the C library's wrapper is
  // not declared for C++ here); without one, waitpid alone.
  int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    pollfd ended{handle, POLLIN, 0};
    while (poll_once(ended, -1, false) < 0 && errno == EINTR) {
    }
    ::close(handle);
  }
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) end_if_termination_requested();
}

}  // namespace tsh
