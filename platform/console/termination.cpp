// Waiting for input or for a child so that SIGTERM and SIGHUP always end the wait: the
// handlers restart interrupted calls (no write of the output is ever cut short), so the
// waits use ppoll, which a handled signal always interrupts, with the two signals blocked
// everywhere but inside the wait.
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
  return set;
}

// One ppoll on `ready` with the signals open only inside it; ends the process when one
// arrived. Returns ppoll's answer (-1 with errno on an error other than EINTR).
int poll_once(pollfd& ready, int timeout_ms) {
  sigset_t blocked = termination_signals();
  sigset_t open;
  sigprocmask(SIG_BLOCK, &blocked, &open);
  end_if_termination_requested();
  timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  int answer = ppoll(&ready, 1, timeout_ms < 0 ? nullptr : &limit, &open);
  int error = errno;
  sigprocmask(SIG_SETMASK, &open, nullptr);  // a signal held back arrives here
  end_if_termination_requested();
  errno = error;
  return answer;
}

}  // namespace

int wait_for_input(int fd, int timeout_ms) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    int answer = poll_once(ready, timeout_ms);
    if (answer >= 0 || errno != EINTR) return answer;
    if (timeout_ms >= 0) return 0;  // another signal: counts as the time passing
  }
}

void wait_for_child(pid_t pid, int* status) {
  // A descriptor that becomes readable when the child ends (the C library's wrapper is
  // not declared for C++ here); without one, waitpid alone.
  int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    pollfd ended{handle, POLLIN, 0};
    while (poll_once(ended, -1) < 0 && errno == EINTR) {
    }
    ::close(handle);
  }
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) end_if_termination_requested();
}

}  // namespace tsh
