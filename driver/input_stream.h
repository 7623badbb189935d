// Where statements come from: a script file, standard input or the console, read byte
// by byte as text (a CR right before an LF is dropped). Standard output is flushed
// before every read, so a prompt is always on the screen before the shell waits. The end
// of a file or pipe is final; an end of file typed on a terminal (Ctrl-D) ends one read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tsh {

class InputStream {
 public:
  static constexpr int kEnd = -1;  // get() at the end of the input (or after a read error)

  // Reads standard input; not owned, never closed.
  static std::unique_ptr<InputStream> standard_input();
  // Opens a script file; null when it cannot be opened for reading or is a directory.
  static std::unique_ptr<InputStream> open_file(const std::string& path);

  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Next byte of the text, or kEnd. A read error counts as the end of the input. On a
  // terminal kEnd is returned once per end of file typed; the next call reads again.
  int get() {
    if (pos_ < len_ && buffer_[pos_] != '\r') return static_cast<unsigned char>(buffer_[pos_++]);
    return get_slow();
  }
  // Takes up to `limit` bytes that are already buffered and are none of / ; ' " \ and
  // no line break: text the statement reader stores as it is, without looking at it
  // byte by byte.
  std::string_view take_plain_run(std::size_t limit);
  // True when the next get() returns kEnd without reading: the end of a file or pipe
  // (or a read error) was reached, or an end of file typed on a terminal is not yet taken.
  bool at_end() const { return (ended_ || end_pending_) && pos_ >= len_; }
  // Wipes the buffer and closes a script file; false when closing fails. Standard input
  // is left open.
  bool close();
  // The whole read buffer, taken or not (tests check that it was wiped).
  std::string_view buffer_for_test() const;

 private:
  InputStream(int fd, bool owned);
  int get_slow();
  bool refill();
  int take_end();
  void wipe_buffer();

  int fd_;                             // file descriptor read from
  bool owned_;                         // closed by close() or the destructor
  bool terminal_;                      // reads a terminal: its end of file is one-shot
  bool ended_ = false;                 // end of a file or pipe, or a read error, seen
  bool end_pending_ = false;           // end of file typed on the terminal, not yet taken
  std::unique_ptr<char[]> buffer_;     // bytes read but not yet taken
  std::size_t pos_ = 0;                // next byte to take
  std::size_t len_ = 0;                // bytes in the buffer
};

}  // namespace tsh
