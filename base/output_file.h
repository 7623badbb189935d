// A descriptor written through a buffer of our own (the console, standard output, the
// spool file). The C library's streams go on writing after a partial write that a signal
// cut short, so a full pipe would hold the shell against SIGTERM; this writer stops there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tsh {

class OutputFile {
 public:
  enum class Buffering {
    kFull,  // written when the buffer is full or at a flush
    kLine,  // also written at every line break (a terminal)
  };
  // What a write or flush came to.
  enum class Outcome {
    kDone,         // everything was written or buffered
    kFailed,       // the system refused a write: error() tells why; the text is dropped
    kInterrupted,  // SIGTERM or SIGHUP came: what is unwritten waits for the last flush
  };

  OutputFile(int fd, Buffering buffering);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffers `text`; writes the buffer out when it is full (or at a line break).
  Outcome write(std::string_view text) {
    if (append_if_room(text)) return Outcome::kDone;
    return write_through(text);
  }
  // The common case of write, kept inline: a fully buffered file whose buffer has room
  // for `text` takes it there. False (nothing done) otherwise.
  bool append_if_room(std::string_view text) {
    if (buffering_ != Buffering::kFull || buffer_.capacity() < kBufferSize ||
        buffer_.size() + text.size() > kBufferSize) {
      return false;
    }
    buffer_.append(text);
    return true;
  }
  // Writes out what is buffered, waiting while the reader is slow.
  Outcome flush();
  // Writes out what the descriptor takes while its reader goes on taking (never waiting
  // long for one that takes nothing) and drops the rest: the last flush on the way out
  // after a termination signal, which no reader can hold.
  void flush_without_waiting();
  // Flushes, then closes the descriptor; kFailed when either fails.
  Outcome close();

  int fd() const { return fd_; }
  // errno of the last kFailed.
  int error() const { return error_; }

 private:
  // As large as the pipe buffer and the C library's buffer used to be: one write per 64 KiB.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  enum class Waiting { kUntilTerminated, kNever };
  // write() when the text does not simply fit the buffer.
  Outcome write_through(std::string_view text);
  // Writes `text`; returns how much was written, and sets `outcome`.
  std::size_t write_all(std::string_view text, Waiting waiting, Outcome& outcome);
  Outcome write_buffer(Waiting waiting);

  int fd_;
  Buffering buffering_;
  std::string buffer_;  // bytes not yet written; 64 KiB but after a termination signal
  int error_ = 0;
};

}  // namespace tsh
