// The scanner's input: the statement, converted from the shell's locale to UTF-8 chunk
// by chunk straight into flex's buffer, and the life of that buffer. A byte sequence
// that the locale does not allow ends the scan there and puts the statement in error.
#include <string.h>  // explicit_bzero

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "language/parse_record.h"
#include "language/parser.h"
#include "language/scanner.h"
#include "language/scanner_state.h"
#include "language/settings.h"
#include "language/tshgram.h"

namespace tsh {

ScannerState g_scanner;

namespace {

// The scan buffer starts at most this large whatever max_statement_size is; flex
// doubles it while a single token needs more room.
constexpr std::size_t kInitialBufferSize = 64 * 1024;
// Smallest scan buffer (flex cannot grow a buffer of size 0).
constexpr std::size_t kMinimumBufferSize = 256;
// A chunk is converted in pieces of at most this many bytes, which bounds the search
// for an invalid sequence.
constexpr std::size_t kPieceBytes = 64 * 1024;

// The converted statement may hold a password: the scan buffer and the carry are
// overwritten before the buffer is reused for the next statement or freed.
void wipe_scan_input() {
  ScannerState& s = g_scanner;
  if (s.buffer != nullptr && s.buffer_used > 0) {
    std::size_t size = static_cast<std::size_t>(s.buffer->yy_buf_size) + 2;
    explicit_bzero(s.buffer->yy_ch_buf, std::min(s.buffer_used, size));
  }
  s.buffer_used = 0;
  s.wiped_text = s.buffer != nullptr ? s.buffer->yy_ch_buf : nullptr;
  if (s.carry_end > 0) explicit_bzero(s.carry.data(), s.carry.size());
}

// Notes that `written` bytes of converted text were put at `buffer` in the scan buffer.
std::size_t note_written(const char* buffer, std::size_t written) {
  ScannerState& s = g_scanner;
  std::size_t end = static_cast<std::size_t>(buffer - s.buffer->yy_ch_buf) + written + 2;
  s.buffer_used = std::max(s.buffer_used, end);
  s.wiped_text = nullptr;
  return written;
}

// Where a conversion writes: `size` bytes, the terminator included.
struct Target {
  char* data;
  std::size_t size;
};

// Input bytes taken and UTF-8 bytes written by a conversion.
struct Converted {
  std::size_t taken = 0;
  std::size_t written = 0;
};

// Converts `n` bytes at `from` into `target`; the bytes written, or none when the
// library refuses (invalid or incomplete character). ASCII text is copied as it is.
std::optional<std::size_t> convert(Target target, const char* from, std::size_t n) {
  if (n == 0) return 0;
  if (n < target.size && is_ascii({from, n})) {
    std::memcpy(target.data, from, n);
    target.data[n] = '\0';
    return n;
  }
  const ScannerState& s = g_scanner;
  std::int32_t written = GCConvertString(
      s.utf8_locale, target.data, static_cast<std::int32_t>(std::min<std::size_t>(target.size, INT32_MAX)),
      s.shell_locale, from, static_cast<std::int32_t>(n), GC_CONVERT_FLAGS);
  if (written < 1) return std::nullopt;
  return static_cast<std::size_t>(written - 1);
}

// Converts the longest of the prefixes m, m-1, ..., m-3 of `from` that converts, none
// shorter than `floor` (a piece may end inside a character). The empty prefix always
// converts.
std::optional<Converted> convert_prefix_near(Target target, const char* from, std::size_t m,
                                             std::size_t floor) {
  for (std::size_t cut = 0; cut < kMaxCharacterBytes && cut <= m && m - cut >= floor; ++cut) {
    if (std::optional<std::size_t> written = convert(target, from, m - cut)) {
      return Converted{m - cut, *written};
    }
  }
  return std::nullopt;
}

// `from` holds an invalid sequence within its first `n` bytes: converts the text
// before it. Since characters have at most 4 bytes, "a prefix of m-3 to m bytes
// converts" holds up to the invalid sequence and fails beyond it, so a binary search
// finds it.
Converted convert_before_invalid(Target target, const char* from, std::size_t n) {
  std::size_t good = 0;
  std::size_t bad = n;
  while (bad - good > 1) {
    std::size_t middle = good + (bad - good) / 2;
    (convert_prefix_near(target, from, middle, 0) ? good : bad) = middle;
  }
  g_scanner.invalid_ahead = true;
  return convert_prefix_near(target, from, good, 0).value_or(Converted{});
}

// Converts up to `n` bytes from the input position into `target`, piece by piece; stops
// before an invalid sequence (and marks it). `n` is at least 4 bytes or reaches the end
// of the input, so the first piece always holds a whole character.
Converted convert_chunk(Target target, std::size_t n) {
  const ScannerState& s = g_scanner;
  Converted done;
  while (done.taken < n) {
    std::size_t piece = std::min(kPieceBytes, n - done.taken);
    const char* from = s.input.data() + s.position + done.taken;
    Target rest{target.data + done.written, target.size - done.written};
    std::optional<Converted> converted = convert_prefix_near(rest, from, piece, 1);
    if (!converted) {
      bool at_end = s.position + done.taken + piece == s.input.size();
      // The start of a character cut off by the chunk: the next chunk takes it whole.
      if (piece < kMaxCharacterBytes && !at_end && done.taken > 0) break;
      converted = convert_before_invalid(rest, from, piece);
      done.taken += converted->taken;
      done.written += converted->written;
      break;
    }
    done.taken += converted->taken;
    done.written += converted->written;
  }
  return done;
}

// The statement is in error from the invalid bytes at the input position on: the
// message names them, the scan ends there and the parse error that follows is silent.
// The rest of the text is still echoed as typed.
void reject_invalid_bytes() {
  ScannerState& s = g_scanner;
  std::string_view rest = s.input.substr(s.position);
  s.rejected = rest;
  SecureText shown;
  for (std::size_t i = 0; i < rest.size() && i < kMaxCharacterBytes; ++i) {
    auto byte = static_cast<unsigned char>(rest[i]);
    if (i > 0 && (byte < 0x80 || byte > 0xBF)) break;  // not a continuation byte
    static constexpr char kHex[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0F];
  }
  s.record->fail(Message::InvalidCharacter, shown);
  s.report_parse_error = false;
  s.invalid_ahead = false;
  s.position = s.input.size();
}

// Hands carried bytes to flex, at most `room`.
std::size_t deliver_carry(char* buffer, std::size_t room) {
  ScannerState& s = g_scanner;
  std::size_t n = std::min(room, s.carry_end - s.carry_next);
  std::memcpy(buffer, s.carry.data() + s.carry_next, n);
  s.carry_next += n;
  return n;
}

// Converts chunks into `buffer` while its room can take one more whole character;
// the bytes written. A full buffer keeps flex from refilling, and rescanning a long
// token, more often than needed.
std::size_t fill_buffer(char* buffer, std::size_t room) {
  ScannerState& s = g_scanner;
  std::size_t limit = std::max<std::size_t>(s.max_statement_size / s.ratio, kMaxCharacterBytes);
  std::size_t written = 0;
  while (!s.invalid_ahead && s.position < s.input.size()) {
    std::size_t space = room - written;
    std::size_t remaining = s.input.size() - s.position;
    std::size_t n = std::min({remaining, limit, space / s.ratio});
    if (n < std::min(remaining, kMaxCharacterBytes)) break;
    Converted converted = convert_chunk({buffer + written, space + 1}, n);
    s.position += converted.taken;
    written += converted.written;
    if (converted.taken == 0) break;
  }
  return written;
}

// Less room than one character may need: converts one into the carry and hands it to
// flex in parts.
std::size_t read_through_carry(char* buffer, std::size_t room) {
  ScannerState& s = g_scanner;
  std::size_t n = std::min(s.input.size() - s.position, kMaxCharacterBytes);
  Converted converted = convert_chunk({s.carry.data(), s.carry.size()}, n);
  s.position += converted.taken;
  s.carry_next = 0;
  s.carry_end = converted.written;
  return deliver_carry(buffer, room);
}

// Fills flex's buffer: carried bytes, then the statement converted in the largest pieces
// that fit; 0 at the end or before invalid bytes.
std::size_t read_input(char* buffer, std::size_t room) {
  ScannerState& s = g_scanner;
  if (s.carry_next < s.carry_end) return deliver_carry(buffer, room);
  // (A statement that fits and converts in one piece never comes here: it was loaded
  // whole by load_whole_statement.)
  if (std::size_t written = fill_buffer(buffer, room); written > 0) return written;
  if (!s.invalid_ahead && s.position < s.input.size()) {
    if (std::size_t written = read_through_carry(buffer, room); written > 0) return written;
  }
  if (s.invalid_ahead) reject_invalid_bytes();
  return 0;
}

// The common case: the whole statement fits the scan buffer and converts in one piece.
// It is converted there now and scanned without YY_INPUT. False (nothing loaded) when it
// does not fit or holds an invalid sequence, which the piece-by-piece conversion finds.
bool load_whole_statement() {
  ScannerState& s = g_scanner;
  const std::size_t n = s.input.size();
  const auto size = static_cast<std::size_t>(s.buffer->yy_buf_size);
  // n <= floor(limit / ratio), without a division on every statement.
  if (n * s.ratio > std::min<std::size_t>(s.max_statement_size, size - 1)) return false;
  char* buffer = s.buffer->yy_ch_buf;
  std::optional<std::size_t> written = convert({buffer, size + 1}, s.input.data(), n);
  if (!written) {
    // A refused conversion may have written part of the text: it is wiped with the rest.
    note_written(buffer, std::min(n * s.ratio, size));
    return false;
  }
  note_written(buffer, *written);
  s.position = n;
  scan_whole_buffer(*written);
  s.whole = true;
  return true;
}

}  // namespace

bool take_wiped_scan_text(const void* block) {
  ScannerState& s = g_scanner;
  if (block == nullptr || block != s.wiped_text) return false;
  s.wiped_text = nullptr;
  return true;
}

// YY_INPUT. flex offers `room` bytes at `buffer` and has two more bytes behind them,
// so the conversion's terminator fits.
std::size_t scanner_read_input(char* buffer, std::size_t room) {
  return note_written(buffer, read_input(buffer, room));
}

void scanner_set_locales(GCLocale shell_locale, GCLocale utf8_locale, std::int32_t ratio) {
  ScannerState& s = g_scanner;
  s.shell_locale = shell_locale;
  s.utf8_locale = utf8_locale;
  s.ratio = static_cast<std::size_t>(std::max<std::int32_t>(1, ratio));
  s.carry.assign(kMaxCharacterBytes * s.ratio + 1, '\0');
}

void scanner_create_buffer(std::uint32_t size, TextSink& out) {
  ScannerState& s = g_scanner;
  s.out = &out;
  wipe_scan_input();
  if (s.buffer != nullptr) yy_delete_buffer(s.buffer);
  std::size_t initial = std::clamp<std::size_t>(size, kMinimumBufferSize, kInitialBufferSize);
  s.buffer = yy_create_buffer(nullptr, static_cast<int>(initial));
  yy_switch_to_buffer(s.buffer);
  if (s.carry.empty()) s.carry.assign(kMaxCharacterBytes * s.ratio + 1, '\0');
}

// The buffer does not follow max_statement_size up: it starts small and grows with
// the tokens. A new one is made (contents dropped, no input file).
void scanner_resize_buffer(std::uint32_t size) {
  if (g_scanner.out != nullptr) scanner_create_buffer(size, *g_scanner.out);
}

void scanner_release() {
  ScannerState& s = g_scanner;
  wipe_scan_input();
  if (s.buffer != nullptr) yylex_destroy();
  s.buffer = nullptr;
  s.texts.release();
  std::vector<char>().swap(s.carry);
  std::vector<char>().swap(s.scratch);
  s.input = {};
  s.rejected = {};
  s.position = 0;
  s.carry_next = s.carry_end = 0;
  s.lookahead = {};
  s.echo_run_start = s.echo_run_end = nullptr;
}

void scanner_begin_statement(std::string_view text) {
  ScannerState& s = g_scanner;
  // A long token made flex grow the buffer: give that memory back.
  if (s.buffer == nullptr ||
      static_cast<std::size_t>(s.buffer->yy_buf_size) > kInitialBufferSize) {
    scanner_resize_buffer(s.max_statement_size);
  } else {
    wipe_scan_input();
  }
  forget_token_texts();
  s.input = text;
  s.position = 0;
  s.invalid_ahead = false;
  s.rejected = {};
  s.carry_next = s.carry_end = 0;
  s.lookahead = {};
  s.echo_run_start = s.echo_run_end = nullptr;
  s.report_parse_error = true;
  s.whole = false;
  if (!load_whole_statement()) {
    // Converted piece by piece as flex asks for input (YY_INPUT).
    s.buffer->yy_fill_buffer = 1;
    yy_flush_buffer(s.buffer);
  }
}

int parse_statement(std::string_view text, ParseRecord& record, const ShellSettings& settings) {
  g_scanner.record = &record;
  g_scanner.max_statement_size = settings.max_statement_size;
  scanner_begin_statement(text);
  int result = yyparse(record, settings);
  flush_echo_run();
  g_scanner.record = nullptr;
  return result;
}

}  // namespace tsh
