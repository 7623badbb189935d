// The controlling terminal in raw mode: key codes, escape sequences, and restoring the
// terminal mode on return and on SIGINT, SIGTERM and SIGHUP. The shell notes SIGTERM and
// SIGHUP and ends at its next wait: the key read is one, so it ends there too.
#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/console/key_reader.h"
#include "platform/console/termination.h"

namespace tsh {
namespace {

// A true global: the signal handler needs the terminal and its mode to restore them.
struct SavedTerminal {
  volatile sig_atomic_t active = 0;  // a RawConsole is alive
  int fd = -1;                       // its terminal
  termios mode{};                    // mode to restore
  struct sigaction previous[3]{};    // handlers to put back
};
SavedTerminal g_saved;
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void restore_and_reraise(int signal_number) {
  if (g_saved.active) tcsetattr(g_saved.fd, TCSAFLUSH, &g_saved.mode);
  for (int i = 0; i < 3; ++i) {
    if (kSignals[i] == signal_number) sigaction(signal_number, &g_saved.previous[i], nullptr);
  }
  raise(signal_number);
}

}  // namespace

RawConsole::RawConsole() {
  // Non-blocking, so that a key read never blocks (platform/console/key_reader.h); the
  // terminal is opened afresh here, so nobody else sees the flag.
  fd_ = ::open("/dev/tty", O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (tcgetattr(fd_, &saved_) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  g_saved.fd = fd_;
  g_saved.mode = saved_;
  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &g_saved.previous[i]);
  g_saved.active = 1;

  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSAFLUSH, &raw);
}

RawConsole::~RawConsole() {
  if (fd_ < 0) return;
  tcsetattr(fd_, TCSAFLUSH, &saved_);
  g_saved.active = 0;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_saved.previous[i], nullptr);
  ::close(fd_);
}

// A termination signal ends the process here, the terminal mode restored first (the
// process ends without running the destructor).
void RawConsole::end_if_terminated() {
  if (g_termination_signal == 0 || g_termination_end == nullptr) return;
  tcsetattr(fd_, TCSAFLUSH, &saved_);
  g_termination_end();
}

// One byte, or -1 at end of input, on error, or when `timeout_ms` (>= 0) passes;
// kKeyInterrupted when Ctrl-C ended the wait.
int RawConsole::read_byte(int timeout_ms) {
  end_if_terminated();
  // The signal handlers above restore the terminal mode if a signal ends the wait.
  int byte = read_key_byte(fd_, timeout_ms, wait_for_input);
  if (byte == kKeyByteInterrupted && take_interrupt_request()) return kKeyInterrupted;
  return byte < 0 ? -1 : byte;
}

int RawConsole::read_code() {
  if (fd_ < 0) return -1;
  if (pending_ >= 0) {
    int code = pending_;
    pending_ = -1;
    return code;
  }
  int byte = read_byte(-1);
  switch (byte) {
    case '\r':
    case '\n':
      return kKeyEnter;
    case 8:
    case 127:
      return kKeyBackspace;
    case 27: {
      // An escape sequence arrives at once; a lone Escape has nothing behind it.
      int next = read_byte(50);
      if (next == kKeyInterrupted) return next;
      if (next != '[' && next != 'O') return next < 0 ? 27 : next;
      int code = read_byte(50);
      while (code >= 0 && (code < 0x40 || code > 0x7E)) code = read_byte(50);
      pending_ = code < 0 ? 0 : code;
      return kKeyExtended;
    }
    default:
      return byte;
  }
}

void RawConsole::write(std::string_view text) {
  if (fd_ < 0) return;
  while (!text.empty()) {
    ssize_t put = ::write(fd_, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {  // the terminal's output is full: wait for room
      pollfd room{fd_, POLLOUT, 0};
      ::poll(&room, 1, -1);
      continue;
    }
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace tsh
