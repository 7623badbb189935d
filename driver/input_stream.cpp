// Buffered text input over a file descriptor, with the CRLF rule and the flush of
// the output channel before every read.
#include "driver/input_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/output.h"
#include "platform/console/termination.h"

namespace tsh {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Bytes that end a plain run: they mean something to the statement reader. With
// `dollar`, also the '$' that substitution looks for.
struct SpecialBytes {
  bool table[256] = {};
  constexpr explicit SpecialBytes(bool dollar = false) {
    for (unsigned char c : {'/', ';', '\'', '"', '\\', '\n', '\r'}) table[c] = true;
    table[static_cast<unsigned char>('$')] = dollar;
  }
};
constexpr SpecialBytes kSpecial;
constexpr SpecialBytes kSimpleStatementStops(true);

}  // namespace

InputStream::InputStream(int fd, bool owned, TextSink& out)
    : out_(out),
      fd_(fd),
      owned_(owned),
      terminal_(::isatty(fd) == 1),
      buffer_(new char[kBufferSize]) {}  // untouched until read into: no page is faulted in early

InputStream::~InputStream() {
  close();
  wipe_buffer();
}

// Script text may hold a login statement with its password: the bytes read are overwritten
// before the buffer is reused or freed.
void InputStream::wipe_buffer() {
  if (counting_lines_) next_byte_line();
  if (pos_ > 0) last_taken_ = static_cast<unsigned char>(buffer_[pos_ - 1]);
  if (len_ > 0) explicit_bzero(buffer_.get(), len_);
  taken_before_ += pos_;
  pos_ = len_ = 0;
  counted_to_ = 0;
}

std::int64_t InputStream::next_byte_line() {
  const char* at = buffer_.get() + counted_to_;
  const char* end = buffer_.get() + pos_;
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (found == nullptr) break;
    ++line_feeds_;
    at = static_cast<const char*>(found) + 1;
  }
  counted_to_ = pos_;
  return line_feeds_ + 1;
}

std::unique_ptr<InputStream> InputStream::standard_input(TextSink& out) {
  return std::unique_ptr<InputStream>(new InputStream(STDIN_FILENO, false, out));
}

std::unique_ptr<InputStream> InputStream::edited(LineEditor& editor, TypedLines& lines,
                                                 OutputChannel& out) {
  std::unique_ptr<InputStream> input(new InputStream(STDIN_FILENO, false, out));
  input->console_ = &out;
  input->editor_ = &editor;
  input->typed_ = &lines;
  return input;
}

bool InputStream::inside_edited_line() const {
  return editor_ != nullptr && (pos_ < len_ || line_taken_ < line_.size());
}

bool InputStream::edited_line_done() const {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (editor_ == nullptr) return true;
  for (std::size_t i = pos_; i < len_; ++i) {
    if (!blank(buffer_[i])) return false;
  }
  for (std::size_t i = line_taken_; i < line_.size(); ++i) {
    if (!blank(line_[i])) return false;
  }
  return true;
}

std::unique_ptr<InputStream> InputStream::open_file(const std::string& path, TextSink& out) {
  // A FIFO with no writer is a wait that SIGTERM and SIGHUP end.
  int fd = open_unless_terminated(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // A directory opens for reading but holds no text: it is refused like a missing file.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<InputStream>(new InputStream(fd, true, out));
}

std::string_view InputStream::buffer_for_test() const {
  return std::string_view(buffer_.get(), filled_);
}

std::string_view InputStream::take_plain_run(std::size_t limit) {
  std::size_t start = pos_;
  std::size_t end = len_ - pos_ > limit ? pos_ + limit : len_;
  while (pos_ < end && !kSpecial.table[static_cast<unsigned char>(buffer_[pos_])]) ++pos_;
  return std::string_view(buffer_.get() + start, pos_ - start);
}

std::string_view InputStream::take_simple_statement(std::size_t limit, bool after_statement,
                                                    bool& plain) {
  const SpecialBytes& stops = kSimpleStatementStops;
  plain = false;  // until a statement is taken
  bool seen_plain = true;
  const std::size_t line_end = after_statement && pos_ < len_ && buffer_[pos_] == '\n' ? 1 : 0;
  const std::size_t from = pos_ + line_end;
  const char* start = buffer_.get() + from;
  const char* end = buffer_.get() + (len_ - from > limit ? from + limit : len_);
  if (start == end || *start == ' ' || *start == '\t') return {};
  char quote = 0;
  for (const char* at = start; at < end; ++at) {
    while (at < end && !stops.table[static_cast<unsigned char>(*at)]) ++at;
    if (at == end) break;
    const char c = *at;
    if (c == '$') {
      seen_plain = false;
      continue;  // an ordinary byte to the reader
    }
    if (c == '\\') seen_plain = false;
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\n' || c == '\r' || (c == '\\' && quote == '\'')) {
        return {};
      }
      continue;  // inside quotes every other byte is stored as it is
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c != ';') return {};
    // The ';' may lie at the limit: only the bytes before it count.
    std::size_t length = static_cast<std::size_t>(at - start) + 1;
    pos_ = from + length;
    plain = seen_plain;
    return std::string_view(start, length);
  }
  // The ';' may be the first byte past the limit, which the limit does not cover.
  if (quote == 0 && end < buffer_.get() + len_ && *end == ';') {
    std::size_t length = static_cast<std::size_t>(end - start) + 1;
    pos_ = from + length;
    plain = seen_plain;
    return std::string_view(start, length);
  }
  return {};
}

bool InputStream::close() {
  wipe_buffer();
  wipe(line_);
  line_taken_ = 0;
  if (!owned_ || fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

// Reads more bytes into the buffer, keeping nothing of what was taken; false at an end.
// The wait before the read ends the shell on SIGTERM or SIGHUP. Interrupted reads are
// retried; any other failure ends the input for good, and so does
// the end of a file or pipe. An end of file on a terminal stays pending until get()
// hands it out as kEnd.
bool InputStream::refill() {
  wipe_buffer();
  if (end_pending_ || interrupted_) return false;
  if (ended_ || fd_ < 0) {
    ended_ = true;
    return false;
  }
  if (editor_ != nullptr) return refill_from_editor();
  out_.flush();
  for (;;) {
    if (wait_for_input(fd_, -1) < 0 && terminal_ && take_interrupt_request()) {
      interrupted_ = true;  // the terminal has dropped the line being typed
      return false;
    }
    ssize_t got = ::read(fd_, buffer_.get(), kBufferSize);
    if (got > 0) {
      len_ = static_cast<std::size_t>(got);
      filled_ = std::max(filled_, len_);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 && terminal_) {
      end_pending_ = true;
    } else {
      ended_ = true;
    }
    return false;
  }
}

// Moves the next piece of the edited line into the buffer, asking the editor for a new
// line when the last one is used up. The prompt is what the console has not yet shown of
// its last line; the editor shows it, so that editing keys can redraw it.
bool InputStream::refill_from_editor() {
  if (line_taken_ >= line_.size()) {
    wipe(line_);
    line_taken_ = 0;
    std::string prompt = console_->take_unfinished_console_line();
    switch (editor_->read_line(prompt, line_)) {
      case LineRead::Line:
        if (!private_) typed_->line_typed(line_);
        line_.push_back('\n');
        break;
      case LineRead::End:
        end_pending_ = true;
        return false;
      case LineRead::Interrupted:
        interrupted_ = true;
        return false;
    }
  }
  std::size_t piece = std::min(kBufferSize, line_.size() - line_taken_);
  std::memcpy(buffer_.get(), line_.data() + line_taken_, piece);
  line_taken_ += piece;
  len_ = piece;
  filled_ = std::max(filled_, len_);
  return true;
}

// Hands out the end of the input (a terminal's end of file is used up by it), or the
// Ctrl-C that ended the last read.
int InputStream::take_end() {
  if (interrupted_) {
    interrupted_ = false;
    return kInterrupted;
  }
  end_pending_ = false;
  return kEnd;
}

int InputStream::get_slow() {
  if (pos_ >= len_ && !refill()) return take_end();
  char c = buffer_[pos_++];
  if (c != '\r') return static_cast<unsigned char>(c);
  // A carriage return right before a line feed is dropped.
  if (pos_ >= len_ && !refill()) return '\r';
  if (buffer_[pos_] == '\n') {
    ++pos_;
    return '\n';
  }
  return '\r';
}

}  // namespace tsh
