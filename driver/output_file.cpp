// The output channel's own buffered writer: a blocked write is a wait that SIGTERM and
// SIGHUP end, and every failure is told to the caller instead of being dropped quietly.
#include "driver/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console/termination.h"

namespace tsh {
namespace {

// As large as the pipe buffer and the C library's buffer used to be: one write per 64 KiB.
constexpr std::size_t kBufferSize = 64 * 1024;

// A descriptor left non-blocking by whoever opened it: waits until it takes more.
void wait_until_writable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  ::poll(&ready, 1, -1);
}

}  // namespace

OutputFile::OutputFile(int fd, Buffering buffering) : fd_(fd), buffering_(buffering) {}

OutputFile::~OutputFile() = default;

OutputFile::Outcome OutputFile::write_all(const char* data, std::size_t size,
                                          std::size_t& written, Waiting waiting) {
  written = 0;
  while (written < size) {
    ssize_t n = ::write(fd_, data + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      // A signal that cut the write short leaves the rest to a reader that takes nothing.
      if (waiting == Waiting::kUntilTerminated && g_termination_signal != 0 && written < size) {
        return Outcome::kInterrupted;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (waiting == Waiting::kUntilTerminated && g_termination_signal != 0) {
        return Outcome::kInterrupted;
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waiting == Waiting::kNever) return Outcome::kDone;  // dropped: nobody takes it
      wait_until_writable(fd_);
      continue;
    }
    error_ = n < 0 ? errno : EIO;
    return Outcome::kFailed;
  }
  return Outcome::kDone;
}

OutputFile::Outcome OutputFile::write_buffer(Waiting waiting) {
  if (used_ == 0) return Outcome::kDone;
  std::size_t written = 0;
  Outcome outcome = write_all(buffer_.get(), used_, written, waiting);
  if (outcome == Outcome::kInterrupted) {
    // What was not written stays for the last flush on the way out.
    std::memmove(buffer_.get(), buffer_.get() + written, used_ - written);
    used_ -= written;
    return outcome;
  }
  used_ = 0;  // written, or dropped after a failure
  return outcome;
}

OutputFile::Outcome OutputFile::write(std::string_view text) {
  if (text.size() > kBufferSize - used_) {
    Outcome outcome = write_buffer(Waiting::kUntilTerminated);
    if (outcome != Outcome::kDone) return outcome;
    if (text.size() >= kBufferSize) {  // too large to buffer: straight to the descriptor
      std::size_t written = 0;
      return write_all(text.data(), text.size(), written, Waiting::kUntilTerminated);
    }
  }
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
  if (buffering_ == Buffering::kLine && text.find('\n') != std::string_view::npos) {
    return write_buffer(Waiting::kUntilTerminated);
  }
  return Outcome::kDone;
}

OutputFile::Outcome OutputFile::flush() { return write_buffer(Waiting::kUntilTerminated); }

void OutputFile::flush_without_waiting() {
  if (used_ == 0) return;
  int flags = ::fcntl(fd_, F_GETFL);
  bool switched = flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
  write_buffer(Waiting::kNever);
  used_ = 0;
  if (switched) ::fcntl(fd_, F_SETFL, flags);
}

OutputFile::Outcome OutputFile::close() {
  Outcome outcome = flush();
  if (::close(fd_) != 0 && outcome == Outcome::kDone) {
    error_ = errno;
    outcome = Outcome::kFailed;
  }
  fd_ = -1;
  return outcome;
}

}  // namespace tsh
