// Where statements come from: a script file, standard input or the console, read byte
// by byte as text (a CR right before an LF is dropped). The output channel is flushed
// before every read, so a prompt is always on the screen before the shell waits. The end
// of a file or pipe is final; an end of file typed on a terminal (Ctrl-D) ends one read.
// At a terminal with line editing, lines come from the line editor instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/output.h"
#include "driver/line_editor.h"

namespace tsh {

class InputStream {
 public:
  static constexpr int kEnd = -1;  // get() at the end of the input (or after a read error)
  // get() after Ctrl-C at a terminal (only while SIGINT is a request): the line being
  // typed is gone.
  static constexpr int kInterrupted = -3;

  // Reads standard input, flushing `out` before every read; not owned, never closed.
  static std::unique_ptr<InputStream> standard_input(TextSink& out);
  // Opens a script file, read with `out` flushed before every read; null when it cannot
  // be opened for reading or is a directory.
  static std::unique_ptr<InputStream> open_file(const std::string& path, TextSink& out);
  // Reads lines from `editor`, each shown behind the prompt that is still unprinted on
  // the console `out`, and tells `lines` of each typed line that is not private.
  static std::unique_ptr<InputStream> edited(LineEditor& editor, TypedLines& lines,
                                             OutputChannel& out);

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
  // Takes a whole simple statement when the buffer holds one from the next byte on: text
  // up to and with the first ';' outside quotes, at most `limit` bytes before that ';',
  // that starts with no blank and holds no line break, carriage return, '/', and no
  // backslash inside single quotes. The statement reader would store such text as it is,
  // byte for byte. Returns it, or an empty view (nothing taken) when the buffered text is
  // not one. `plain` tells whether it holds no '$' and no backslash at all. With
  // `after_statement` (the previous statement ended on this line) a line break before the
  // statement, the end of that line, is taken with it but is no part of it.
  std::string_view take_simple_statement(std::size_t limit, bool after_statement, bool& plain);
  // True when the next get() returns kEnd without reading: the end of a file or pipe
  // (or a read error) was reached, or an end of file typed on a terminal is not yet taken.
  bool at_end() const { return (ended_ || end_pending_) && pos_ >= len_; }
  // Bytes taken from the input so far (a CR dropped before an LF counts): where the
  // reader stands, so that the script checker can name the line of a statement.
  std::uint64_t bytes_taken() const { return taken_before_ + pos_; }
  // From now on the line feeds taken are counted (before the first byte is taken).
  void count_lines() { counting_lines_ = true; }
  // With count_lines: the line (from 1) of the next byte to take, one more than the line
  // feeds taken so far.
  std::int64_t next_byte_line();
  // The last byte taken, or -1 before the first.
  int last_taken_byte() const {
    return pos_ > 0 ? static_cast<unsigned char>(buffer_[pos_ - 1]) : last_taken_;
  }
  // True while the rest of one edited line is still to be taken: a recalled statement
  // of several lines, whose continuation prompts the console must not show again.
  bool inside_edited_line() const;
  // True for standard input (with or without the line editor).
  bool reads_standard_input() const { return fd_ == 0 && !owned_; }
  // True for the input that the line editor feeds.
  bool edited() const { return editor_ != nullptr; }
  // True when what is left of the current edited line is only blanks and line breaks
  // (always for other inputs): a statement just read ended that line.
  bool edited_line_done() const;
  // Lines typed while a PrivateAnswers guard lives are never told to TypedLines (login
  // answers); a guard object so every way out of a dialogue ends it.
  class PrivateAnswers {
   public:
    explicit PrivateAnswers(InputStream& input) : input_(input), saved_(input.private_) {
      input.private_ = true;
    }
    ~PrivateAnswers() { input_.private_ = saved_; }
    PrivateAnswers(const PrivateAnswers&) = delete;
    PrivateAnswers& operator=(const PrivateAnswers&) = delete;

   private:
    InputStream& input_;
    bool saved_;
  };
  // Wipes the buffer and closes a script file; false when closing fails. Standard input
  // is left open.
  bool close();
  // Every byte the read buffer ever held, taken or not (tests check that it was wiped).
  std::string_view buffer_for_test() const;

 private:
  InputStream(int fd, bool owned, TextSink& out);
  int get_slow();
  bool refill();
  bool refill_from_editor();
  int take_end();
  void wipe_buffer();

  TextSink& out_;                      // flushed before every read
  OutputChannel* console_ = nullptr;   // edited lines: the console that holds the prompt
  int fd_;                             // file descriptor read from
  bool owned_;                         // closed by close() or the destructor
  bool terminal_;                      // reads a terminal: its end of file is one-shot
  bool ended_ = false;                 // end of a file or pipe, or a read error, seen
  bool end_pending_ = false;           // end of file typed on the terminal, not yet taken
  bool interrupted_ = false;           // Ctrl-C ended the last read; get() reports it once
  std::unique_ptr<char[]> buffer_;     // bytes read but not yet taken
  std::size_t pos_ = 0;                // next byte to take
  std::size_t len_ = 0;                // bytes in the buffer
  std::size_t filled_ = 0;             // most bytes the buffer ever held (all wiped since)
  std::uint64_t taken_before_ = 0;     // bytes taken from buffers read before this one
  std::int64_t line_feeds_ = 0;        // line feeds counted among the bytes taken
  std::size_t counted_to_ = 0;         // bytes of this buffer counted into line_feeds_
  int last_taken_ = -1;                // the last byte taken from buffers read before
  bool counting_lines_ = false;        // count_lines was called
  LineEditor* editor_ = nullptr;       // where edited lines come from, or none
  TypedLines* typed_ = nullptr;        // told of each typed line (history)
  SecureText line_;                    // the edited line being handed out, line break last
  std::size_t line_taken_ = 0;         // bytes of line_ already moved into the buffer
  bool private_ = false;               // lines now typed are answers to a login dialogue
};

}  // namespace tsh
