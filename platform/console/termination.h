// A request to end the shell made by SIGTERM or SIGHUP. The handler only notes the
// signal and does not restart the call it interrupts: the places that wait (input reads,
// the console's key read, a child's end, every flush before a client-library call, an
// open or a write that blocks) check the note and end the process in order.
// The note, the end and the open are header-only, so the output channel shares them
// without a link to the console's library.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>

namespace tsh {

// The signal that asked the shell to end, or 0. Written only by the signal handler.
inline volatile std::sig_atomic_t g_termination_signal = 0;

// Ends the process for the noted signal (flushes the output, then re-raises it); set when
// the handlers are installed, null before.
inline void (*g_termination_end)() = nullptr;

// Ctrl-C noted while the shell reads from a terminal (enable_interrupt_requests), or 0.
// A true global for the same reason: the SIGINT handler writes it.
inline volatile std::sig_atomic_t g_interrupt_noted = 0;

// Makes SIGINT a request instead of an end: the handler notes it, and the places that
// wait return with EINTR (wait_for_input) or check it (the table printers). Interrupted
// calls restart, so no output is cut short.
void enable_interrupt_requests();

// True (once per Ctrl-C) when Ctrl-C was pressed since the last call.
inline bool take_interrupt_request() {
  if (g_interrupt_noted == 0) return false;
  g_interrupt_noted = 0;
  return true;
}

// Ends the process when a termination signal has been noted and an end is registered.
inline void end_if_termination_requested() {
  if (g_termination_signal != 0 && g_termination_end != nullptr) g_termination_end();
}

// open(2) as a wait that SIGTERM and SIGHUP end: a FIFO with no other end blocks in open
// until the signal interrupts it, and then the process ends by the signal instead of
// reporting a failed open. Checked just before the call too, so a signal noted earlier
// never starts a wait. Returns the descriptor, or -1 with errno as open left it.
inline int open_unless_terminated(const char* path, int flags, mode_t mode = 0) {
  end_if_termination_requested();
  int fd = ::open(path, flags, mode);
  if (fd < 0) {
    int error = errno;
    end_if_termination_requested();
    errno = error;
  }
  return fd;
}

// Waits until `fd` can be read, has an error or hung up (> 0), or `timeout_ms` (>= 0)
// passes (0). A termination signal noted before or during the wait ends the process:
// the last check and the wait are one step, so a signal cannot slip in between. A Ctrl-C
// noted before or during the wait ends it with -1 and errno EINTR (the note is kept for
// the caller to take).
int wait_for_input(int fd, int timeout_ms);

// Waits for the child `pid` to end and stores its status; a termination signal during the
// wait ends the shell without waiting further.
void wait_for_child(pid_t pid, int* status);

}  // namespace tsh
