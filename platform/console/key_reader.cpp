// Reading a terminal key by key from a non-blocking descriptor, so that a read never
// blocks after the wait: the wait is the one place where Ctrl-C and the termination
// signals are seen.
#include "platform/console/key_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console/termination.h"

namespace tsh {
namespace {

bool same_terminal(int one, int other) {
  struct stat a {};
  struct stat b {};
  return fstat(one, &a) == 0 && fstat(other, &b) == 0 && S_ISCHR(a.st_mode) &&
         a.st_rdev == b.st_rdev && isatty(one) == 1;
}

int open_same_terminal(const char* path, int fd) {
  int own = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return -1;
  if (same_terminal(own, fd)) return own;
  ::close(own);
  return -1;
}

}  // namespace

int open_key_descriptor(int fd) {
  // Opening the descriptor's /proc entry opens the device afresh, as an open file of our
  // own. Without /proc, the terminal's name.
  int own = open_same_terminal(("/proc/self/fd/" + std::to_string(fd)).c_str(), fd);
  if (own >= 0) return own;
  char name[256];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  return open_same_terminal(name, fd);
}

int read_key_byte(int fd, int timeout_ms, KeyWait wait) {
  for (;;) {
    int ready = wait(fd, timeout_ms);
    if (ready < 0) return g_interrupt_noted != 0 ? kKeyByteInterrupted : kKeyByteEnd;
    if (ready == 0) return kKeyByteEnd;
    unsigned char byte = 0;
    ssize_t got = ::read(fd, &byte, 1);
    if (got == 1) return byte;
    // Nothing there after all: Ctrl-C has dropped the terminal's input (the next wait ends
    // on its note), or another reader took it.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return kKeyByteEnd;
  }
}

}  // namespace tsh
