// The scanner's rule actions: token values, token texts converted back to the
// shell's locale, echo_text, and the parser's error hook.
#include "language/scanner.h"

#include <malloc.h>  // malloc_usable_size
#include <string.h>  // explicit_bzero

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "language/messages.h"
#include "base/output.h"
#include "language/parse_record.h"
#include "language/scanner_state.h"
#include "language/tshgram.h"
#include "locale/ruvivo32.h"

namespace tsh {
namespace {

// `text` with its bytes above 0x7F (when `high`) and its control bytes but tab and
// newline (when `controls`) shown as \xNN.
SecureText escaped(std::string_view text, bool high, bool controls) {
  return visible_text(text, Escapes{controls, false, high});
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

// Overwrites a text converted into the scratch buffer, its terminator included, once it
// has been copied: a string token may be a password.
void wipe_scratch(std::string_view converted) {
  explicit_bzero(g_scanner.scratch.data(), converted.size() + 1);
}

// Keeps a copy of `text` until the next statement and returns it as a token value.
TokenValue keep(std::string_view text) {
  std::string_view kept = g_scanner.texts.keep(text);
  return {kept.data(), static_cast<std::int32_t>(kept.size())};
}

// A token text as typed (already in the shell's locale): the scan buffer's own bytes
// while it holds the whole statement, else a copy.
TokenValue typed_text(std::string_view typed) {
  if (g_scanner.whole) return {typed.data(), static_cast<std::int32_t>(typed.size())};
  return keep(typed);
}

// echo_text is appended to in runs: a token text that starts where the run of texts
// before it ends (adjacent texts in the scan buffer) only lengthens the run, which joins
// echo_text when a text elsewhere comes, or at the end of the statement. Every text in a
// run stays in place until then (the scan buffer holding the whole statement, the token
// texts kept, constant texts).
void echo_token(std::string_view text) {
  ScannerState& s = g_scanner;
  if (s.echo_run_end != nullptr && s.echo_run_end == text.data()) {
    s.echo_run_end += text.size();
    return;
  }
  flush_echo_run();
  s.echo_run_start = text.data();
  s.echo_run_end = text.data() + text.size();
}

// Sets yylval, remembers the token for the error hook, and returns `code`.
int token(int code, TokenValue value, const char* text, int length) {
  yylval = value;
  g_scanner.lookahead = {text, static_cast<std::size_t>(length)};
  return code;
}

}  // namespace

void forget_token_texts() { g_scanner.texts.clear(); }

void flush_echo_run() {
  ScannerState& s = g_scanner;
  if (s.echo_run_start != s.echo_run_end) {
    s.record->echo_text.append(s.echo_run_start,
                               static_cast<std::size_t>(s.echo_run_end - s.echo_run_start));
  }
  s.echo_run_start = s.echo_run_end = nullptr;
}

// Rule 1: WHITESPACE, kept as typed.
int scan_whitespace(const char* text, int length) {
  TokenValue value = typed_text({text, static_cast<std::size_t>(length)});
  echo_token(view(value));
  return token(TOK_WHITESPACE, value, text, length);
}

// Rules 2-29: the keyword as typed (case kept).
int scan_keyword(int code, const char* text, int length) {
  TokenValue value = typed_text({text, static_cast<std::size_t>(length)});
  echo_token(view(value));
  return token(code, value, text, length);
}

// Rules 30-32: IDENTIFIER and STRING, converted back to the shell's locale.
int scan_word(int code, const char* text, int length) {
  std::string_view utf8(text, static_cast<std::size_t>(length));
  std::string_view converted;
  TokenValue value{};
  if (is_ascii(utf8)) {
    value = typed_text(utf8);
  } else if (convert_to_shell_locale(utf8, converted)) {
    value = keep(converted);
    wipe_scratch(converted);
  } else {
    value = keep(escaped(utf8, true, false));
  }
  echo_token(view(value));
  return token(code, value, text, length);
}

// Rules 33-35: ";", COMMA and EQUALS: the byte itself, in the scan buffer while that
// holds the whole statement, else a constant text.
int scan_punctuation(int code, const char* text, int length) {
  TokenValue value{";", 1};
  if (code == TOK_COMMA) value = {",", 1};
  if (code == TOK_EQUALS) value = {"=", 1};
  if (g_scanner.whole) value.text = text;
  echo_token(view(value));
  return token(code, value, text, length);
}

// Rule 36: the byte's value, never negative; a NUL byte gets a code of its own.
int scan_other_byte(const char* text, int length) {
  auto byte = static_cast<unsigned char>(text[0]);
  return token(byte == 0 ? kNulByteToken : byte, TokenValue{"", 0}, text, length);
}

// End of input: the text after an invalid sequence joins echo_text now, after the
// tokens scanned before it.
int scan_end_of_input() {
  ScannerState& s = g_scanner;
  flush_echo_run();
  g_scanner.record->echo_text += s.rejected;
  s.rejected = {};
  s.lookahead = {};
  return 0;
}

void report_parse_error(ParseRecord& record) {
  ScannerState& s = g_scanner;
  if (!s.report_parse_error) return;
  s.report_parse_error = false;
  std::string_view converted;
  SecureText near;
  if (convert_to_shell_locale(s.lookahead, converted)) {
    near = escaped(converted, false, true);
    wipe_scratch(converted);
  } else {
    near = escaped(s.lookahead, true, true);
  }
  record.messages.append_message(Message::ParseError, near);
}

void scanner_fatal(const char* message) {
  if (g_scanner.out != nullptr) g_scanner.out->flush();
  std::fprintf(stderr, "%s\n", message);
  std::exit(kExitInternalError);
}

}  // namespace tsh

int yyerror(tsh::ParseRecord& record, const tsh::ShellSettings& /*settings*/,
            const char* /*message*/) {
  tsh::report_parse_error(record);
  return 0;
}

// The scanner's own memory (its buffer holds statement text, and scripts hold login
// statements): every block it gives back is overwritten with zeros first, also when it
// grows for a long token.
void* yyalloc(std::size_t size) { return std::malloc(size); }

void* yyrealloc(void* block, std::size_t size) {
  if (block == nullptr) return std::malloc(size);
  void* grown = std::malloc(size);
  if (grown == nullptr) return nullptr;
  std::size_t old_size = malloc_usable_size(block);
  std::memcpy(grown, block, old_size < size ? old_size : size);
  explicit_bzero(block, old_size);
  std::free(block);
  return grown;
}

void yyfree(void* block) {
  if (block == nullptr) return;
  // The scan buffer's text was wiped as far as it was ever written (wipe_scan_input);
  // wiping all of it would fault in pages that never held a byte.
  if (!tsh::take_wiped_scan_text(block)) explicit_bzero(block, malloc_usable_size(block));
  std::free(block);
}
