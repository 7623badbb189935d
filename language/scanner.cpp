// The scanner's semantic work: the statement converted to UTF-8 for the rules, token
// texts converted back to the shell's locale, echo_text, the error hook, and the life
// of the scan buffer.
#include "language/scanner.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "language/parse_record.h"
#include "language/parser.h"
#include "language/settings.h"
#include "language/tshgram.h"
#include "language/tshlex.h"
#include "locale/ruvivo32.h"

namespace tsh {
namespace {

// The scan buffer starts at most this large whatever max_statement_size is; flex
// doubles it while a single token needs more room.
constexpr std::size_t kInitialBufferSize = 64 * 1024;
// Smallest scan buffer: flex cannot grow a buffer of size 0.
constexpr std::size_t kMinimumBufferSize = 256;
// Room for one converted chunk of the statement, its terminator included.
constexpr std::size_t kStageSize = 64 * 1024;
// Longest character of any locale the shell runs in (UTF-8, GB18030).
constexpr std::size_t kMaxCharacterBytes = 4;

// The scanner's process-wide state; only the statement loop's thread uses it.
struct ScannerState {
  GCLocale shell_locale = 0;  // locale of statements and of the token texts handed out
  GCLocale utf8_locale = 0;   // locale the rules match in
  std::size_t ratio = 1;      // most UTF-8 bytes that one byte of the shell's locale becomes
  YY_BUFFER_STATE buffer = nullptr;  // the one scan buffer, current while it exists

  std::string_view input;      // the statement being scanned, in the shell's locale
  std::size_t position = 0;    // first byte of `input` not yet converted
  bool invalid_ahead = false;  // the bytes at `position` cannot be converted
  std::vector<char> stage;     // the last converted chunk, UTF-8
  std::size_t staged_next = 0; // first staged byte not yet handed to flex
  std::size_t staged_end = 0;  // end of the staged bytes

  std::deque<SecureText> texts;  // token texts of this statement (stable addresses)
  std::vector<char> scratch;     // conversion target for token texts
  std::string_view lookahead;    // text of the last token returned; empty at the end
  bool report_parse_error = true;  // the error hook's once-per-statement flag
};

ScannerState g_scanner;

constexpr char kHex[] = "0123456789ABCDEF";

void append_escaped(SecureText& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

bool is_control(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
}

// `text` with its bytes above 0x7F (when `high`) and its control bytes but tab and
// newline (when `controls`) shown as \xNN.
SecureText escaped(std::string_view text, bool high, bool controls) {
  SecureText out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((high && byte > 0x7F) || (controls && is_control(byte))) {
      append_escaped(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Converts `utf8` into the shell's locale in `scratch`; false when the library
// refuses (text not valid UTF-8 or not representable).
bool convert_to_shell_locale(std::string_view utf8, std::string_view& converted) {
  ScannerState& s = g_scanner;
  if (utf8.size() > (INT32_MAX - 1) / 3) return false;
  std::size_t size = 3 * utf8.size() + 1;
  if (s.scratch.size() < size) s.scratch.resize(size);
  std::int32_t written =
      GCConvertString(s.shell_locale, s.scratch.data(), static_cast<std::int32_t>(size),
                      s.utf8_locale, utf8.data(), static_cast<std::int32_t>(utf8.size()),
                      GC_CONVERT_FLAGS);
  if (written < 1) return false;
  converted = {s.scratch.data(), static_cast<std::size_t>(written - 1)};
  return true;
}

// Keeps a copy of `text` until the next statement and returns it as a token value.
TokenValue keep(std::string_view text) {
  SecureText& kept = g_scanner.texts.emplace_back(text);
  return {kept.c_str(), static_cast<std::int32_t>(kept.size())};
}

// Sets yylval, remembers the token for the error hook, and returns `code`.
int token(int code, TokenValue value, const char* text, int length) {
  yylval = value;
  g_scanner.lookahead = {text, static_cast<std::size_t>(length)};
  return code;
}

// --- The input routine ---------------------------------------------------------

// Converts the next `n` input bytes into the stage; false when the library refuses.
bool stage_bytes(std::size_t n) {
  ScannerState& s = g_scanner;
  s.staged_next = s.staged_end = 0;
  if (n == 0) return true;
  std::int32_t written = GCConvertString(
      s.utf8_locale, s.stage.data(), static_cast<std::int32_t>(s.stage.size()),
      s.shell_locale, s.input.data() + s.position, static_cast<std::int32_t>(n),
      GC_CONVERT_FLAGS);
  if (written < 1) return false;
  s.staged_end = static_cast<std::size_t>(written - 1);
  return true;
}

// Stages the longest of the prefixes m, m-1, ..., m-3 that converts, none shorter
// than `floor` (a chunk may end inside a character); returns its length, or SIZE_MAX
// when none converts. The empty prefix always converts.
std::size_t stage_prefix_near(std::size_t m, std::size_t floor) {
  for (std::size_t cut = 0; cut < kMaxCharacterBytes && cut <= m && m - cut >= floor; ++cut) {
    if (stage_bytes(m - cut)) return m - cut;
  }
  return SIZE_MAX;
}

// Stages the part of the next `n` bytes that converts. When the chunk holds a byte
// sequence that is invalid in the shell's locale, stages the text before it and marks
// it. Characters are at most 4 bytes, so "a prefix within 3 bytes below m converts"
// holds up to the invalid sequence and fails beyond it: a binary search finds it.
std::size_t stage_chunk(std::size_t n) {
  std::size_t staged = stage_prefix_near(n, 1);
  if (staged != SIZE_MAX) return staged;
  std::size_t good = 0;
  std::size_t bad = n;
  while (bad - good > 1) {
    std::size_t middle = good + (bad - good) / 2;
    (stage_prefix_near(middle, 0) != SIZE_MAX ? good : bad) = middle;
  }
  g_scanner.invalid_ahead = true;
  return stage_prefix_near(good, 0);
}

// The statement is in error from the invalid bytes at the input position on: the
// message names them, the scan ends there and the parse error that follows is silent.
void reject_invalid_bytes() {
  ScannerState& s = g_scanner;
  std::string_view rest = s.input.substr(s.position);
  SecureText shown;
  for (std::size_t i = 0; i < rest.size() && i < kMaxCharacterBytes; ++i) {
    auto byte = static_cast<unsigned char>(rest[i]);
    if (i > 0 && (byte < 0x80 || byte > 0xBF)) break;
    append_escaped(shown, byte);
  }
  g_parse.fail(Message::InvalidCharacter, shown);
  s.report_parse_error = false;
  s.invalid_ahead = false;
  s.position = s.input.size();
}

// Converts the next chunk of the statement into the stage; false at the end of the
// text or at an invalid byte sequence.
bool stage_next_chunk() {
  ScannerState& s = g_scanner;
  s.staged_next = s.staged_end = 0;
  if (s.invalid_ahead) {
    reject_invalid_bytes();
    return false;
  }
  std::size_t remaining = s.input.size() - s.position;
  if (remaining == 0) return false;
  std::size_t per_statement_size = g_settings.max_statement_size / s.ratio;
  std::size_t per_stage = (s.stage.size() - 1) / s.ratio;
  // At least one whole character, so that shortening a chunk that ends inside one
  // always leaves something to convert.
  std::size_t n = std::min({remaining, std::max(per_statement_size, kMaxCharacterBytes), per_stage});
  s.position += stage_chunk(n);
  if (s.staged_end > 0) return true;
  if (s.invalid_ahead) reject_invalid_bytes();
  return false;
}

}  // namespace

// --- Statement and buffer lifecycle ----------------------------------------------

void scanner_set_locales(GCLocale shell_locale, GCLocale utf8_locale, std::int32_t ratio) {
  g_scanner.shell_locale = shell_locale;
  g_scanner.utf8_locale = utf8_locale;
  g_scanner.ratio = static_cast<std::size_t>(std::max<std::int32_t>(1, ratio));
}

void scanner_create_buffer(std::uint32_t size) {
  ScannerState& s = g_scanner;
  if (s.buffer != nullptr) yy_delete_buffer(s.buffer);
  std::size_t initial = std::clamp<std::size_t>(size, kMinimumBufferSize, kInitialBufferSize);
  s.buffer = yy_create_buffer(nullptr, static_cast<int>(initial));
  yy_switch_to_buffer(s.buffer);
  if (s.stage.size() != kStageSize) s.stage.assign(kStageSize, '\0');
}

void scanner_resize_buffer(std::uint32_t size) { scanner_create_buffer(size); }

void scanner_release() {
  ScannerState& s = g_scanner;
  if (s.buffer != nullptr) yylex_destroy();
  s.buffer = nullptr;
  for (SecureText& text : s.texts) wipe(text);
  s.texts.clear();
  s.texts.shrink_to_fit();
  std::vector<char>().swap(s.stage);
  std::vector<char>().swap(s.scratch);
  s.input = {};
  s.lookahead = {};
}

void scanner_begin_statement(std::string_view text) {
  ScannerState& s = g_scanner;
  // A token longer than the usual buffer made flex grow it: give the memory back.
  if (s.buffer == nullptr || static_cast<std::size_t>(s.buffer->yy_buf_size) > kInitialBufferSize) {
    scanner_create_buffer(g_settings.max_statement_size);
  } else {
    yy_flush_buffer(s.buffer);
  }
  for (SecureText& kept : s.texts) wipe(kept);
  s.texts.clear();
  s.input = text;
  s.position = 0;
  s.invalid_ahead = false;
  s.staged_next = s.staged_end = 0;
  s.lookahead = {};
  s.report_parse_error = true;
}

int parse_statement(std::string_view text) {
  scanner_begin_statement(text);
  return yyparse();
}

std::size_t scanner_read_input(char* buffer, std::size_t room) {
  ScannerState& s = g_scanner;
  if (s.staged_next == s.staged_end && !stage_next_chunk()) return 0;
  std::size_t n = std::min(room, s.staged_end - s.staged_next);
  std::memcpy(buffer, s.stage.data() + s.staged_next, n);
  s.staged_next += n;
  return n;
}

// --- Rule actions ------------------------------------------------------------------

// Rule 1: WHITESPACE, kept as typed.
int scan_whitespace(const char* text, int length) {
  std::string_view typed(text, static_cast<std::size_t>(length));
  g_parse.echo_text += typed;
  return token(TOK_WHITESPACE, keep(typed), text, length);
}

// Rules 2-29: the keyword as typed (case kept).
int scan_keyword(int code, const char* text, int length) {
  std::string_view typed(text, static_cast<std::size_t>(length));
  g_parse.echo_text += typed;
  return token(code, keep(typed), text, length);
}

// Rules 30-32: IDENTIFIER and STRING, converted back to the shell's locale.
int scan_word(int code, const char* text, int length) {
  std::string_view utf8(text, static_cast<std::size_t>(length));
  std::string_view converted;
  TokenValue value = convert_to_shell_locale(utf8, converted) ? keep(converted)
                                                              : keep(escaped(utf8, true, false));
  g_parse.echo_text += view(value);
  return token(code, value, text, length);
}

// Rules 33-35: ";", COMMA and EQUALS, with constant texts.
int scan_punctuation(int code, const char* text, int length) {
  TokenValue value{";", 1};
  if (code == TOK_COMMA) value = {",", 1};
  if (code == TOK_EQUALS) value = {"=", 1};
  g_parse.echo_text += view(value);
  return token(code, value, text, length);
}

// Rule 36: the byte's value, never negative; a NUL byte gets a code of its own.
int scan_other_byte(const char* text, int length) {
  auto byte = static_cast<unsigned char>(text[0]);
  return token(byte == 0 ? kNulByteToken : byte, TokenValue{"", 0}, text, length);
}

int scan_end_of_input() {
  g_scanner.lookahead = {};
  return 0;
}

void report_parse_error() {
  ScannerState& s = g_scanner;
  if (!s.report_parse_error) return;
  s.report_parse_error = false;
  std::string_view converted;
  SecureText near = convert_to_shell_locale(s.lookahead, converted)
                        ? escaped(converted, false, true)
                        : escaped(s.lookahead, true, true);
  g_parse.messages.append_message(Message::ParseError, near);
}

void scanner_fatal(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message);
  std::exit(2);
}

}  // namespace tsh

int yyerror(const char* /*message*/) {
  tsh::report_parse_error();
  return 0;
}
