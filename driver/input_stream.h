// Where statements come from: a script file, standard input or the console, read byte
// by byte as text (a CR right before an LF is dropped). Standard output is flushed
// before every read, so a prompt is always on the screen before the shell waits.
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

  // Next byte of the text, or kEnd. A read error counts as the end of the input.
  int get() {
    if (pos_ < len_ && buffer_[pos_] != '\r') return static_cast<unsigned char>(buffer_[pos_++]);
    return get_slow();
  }
  // Takes up to `limit` bytes that are already buffered and are none of / ; ' " \ and
  // no line break: text the statement reader stores as it is, without looking at it
  // byte by byte.
  std::string_view take_plain_run(std::size_t limit);
  // True once the end of the input (or a read error) has been reached.
  bool at_end() const { return ended_ && pos_ >= len_; }
  // Closes a script file; false when closing fails. Standard input is left open.
  bool close();

 private:
  InputStream(int fd, bool owned);
  int get_slow();
  bool refill();

  int fd_;                             // file descriptor read from
  bool owned_;                         // closed by close() or the destructor
  bool ended_ = false;                 // end of file or read error seen
  std::unique_ptr<char[]> buffer_;     // bytes read but not yet taken
  std::size_t pos_ = 0;                // next byte to take
  std::size_t len_ = 0;                // bytes in the buffer
};

}  // namespace tsh
