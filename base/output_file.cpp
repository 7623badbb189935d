// The output channel's own buffered writer: a blocked write is a wait that SIGTERM and
// SIGHUP end, and every failure is told to the caller instead of being dropped quietly.
#include "base/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/termination.h"

namespace tsh {
namespace {

// On the way out, a reader that takes nothing for this long is taken to take nothing more.
constexpr int kLastFlushPatienceMs = 100;

// Waits until `fd` takes more output, at most `timeout_ms` (-1: no limit); false when the
// time ran out or a signal came first.
bool wait_until_writable(int fd, int timeout_ms) {
  pollfd ready{fd, POLLOUT, 0};
  return ::poll(&ready, 1, timeout_ms) > 0;
}

}  // namespace

OutputFile::OutputFile(int fd, Buffering buffering) : fd_(fd), buffering_(buffering) {}

OutputFile::~OutputFile() = default;

std::size_t OutputFile::write_all(std::string_view text, Waiting waiting, Outcome& outcome) {
  std::size_t written = 0;
  outcome = Outcome::kDone;
  while (written < text.size()) {
    // Once SIGTERM or SIGHUP is noted no write may start that could block: the signal
    // that would end it has already come.
    if (waiting == Waiting::kUntilTerminated && g_termination_signal != 0) {
      outcome = Outcome::kInterrupted;
      return written;
    }
    ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;  // the check above decides
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_until_writable(fd_, waiting == Waiting::kNever ? kLastFlushPatienceMs : -1) ||
          waiting == Waiting::kUntilTerminated) {
        continue;
      }
      return written;  // dropped: the reader takes nothing
    }
    error_ = n < 0 ? errno : EIO;
    outcome = Outcome::kFailed;
    return written;
  }
  return written;
}

OutputFile::Outcome OutputFile::write_buffer(Waiting waiting) {
  if (buffer_.empty()) return Outcome::kDone;
  Outcome outcome = Outcome::kDone;
  std::size_t written = write_all(buffer_, waiting, outcome);
  if (outcome == Outcome::kInterrupted) {
    buffer_.erase(0, written);  // what was not written stays for the last flush
  } else {
    buffer_.clear();  // written, or dropped after a failure
  }
  return outcome;
}

OutputFile::Outcome OutputFile::write_through(std::string_view text) {
  if (buffer_.size() + text.size() > kBufferSize) {
    Outcome outcome = write_buffer(Waiting::kUntilTerminated);
    if (outcome == Outcome::kFailed) return outcome;
    if (outcome == Outcome::kInterrupted) {  // nothing more is written before the last flush
      buffer_.append(text);
      return outcome;
    }
    if (text.size() >= kBufferSize) {
      // Too large to buffer: straight to the descriptor; a rest that a termination
      // signal left unwritten is kept for the last flush.
      std::size_t written = write_all(text, Waiting::kUntilTerminated, outcome);
      if (outcome == Outcome::kInterrupted) buffer_.append(text.substr(written));
      return outcome;
    }
  }
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_.append(text);
  if (buffering_ == Buffering::kLine && text.find('\n') != std::string_view::npos) {
    return write_buffer(Waiting::kUntilTerminated);
  }
  return Outcome::kDone;
}

OutputFile::Outcome OutputFile::flush() { return write_buffer(Waiting::kUntilTerminated); }

void OutputFile::flush_without_waiting() {
  if (buffer_.empty()) return;
  int flags = ::fcntl(fd_, F_GETFL);
  bool switched = flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
  write_buffer(Waiting::kNever);
  buffer_.clear();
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
