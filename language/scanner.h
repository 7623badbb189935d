// The semantic side of the scanner (tshlex.l): token values, the input routine that
// converts the statement to UTF-8, one small function per rule action, and the
// parser's error hook. The rules themselves only call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsh {

struct ParseRecord;
struct ShellSettings;

// Value of a token and of every grammar symbol. `text` stays valid (and
// NUL-terminated) until the next statement starts: the scanner keeps it in the
// statement's text arena, or it is a constant.
struct TokenValue {
  const char* text;     // the token text, in the shell's locale
  std::int32_t length;  // its length in bytes
};

// The value's text as a view.
inline std::string_view view(TokenValue value) {
  return {value.text, static_cast<std::size_t>(value.length)};
}

// Code returned for a NUL byte inside the text: unknown to the grammar, so a parse
// error, and not 0, which would end the statement early.
constexpr int kNulByteToken = 1000;

// Loads `text` (the shell's locale) as the scanner input, rewinds the scanner, drops
// the previous statement's token texts and arms the error hook for one message.
void scanner_begin_statement(std::string_view text);

// YY_INPUT: hands up to `room` bytes of the statement, converted to UTF-8, to the
// scanner; 0 at the end of the text or after a byte sequence that cannot be converted.
std::size_t scanner_read_input(char* buffer, std::size_t room);

// Rule 1: a run of blanks, tabs and newlines.
int scan_whitespace(const char* text, int length);
// Rules 2-29: a keyword, returned as `code` with its text as typed.
int scan_keyword(int code, const char* text, int length);
// Rules 30-32: a name or string, its text converted back to the shell's locale.
int scan_word(int code, const char* text, int length);
// Rules 33-35: the semicolon, comma and equals sign.
int scan_punctuation(int code, const char* text, int length);
// Rule 36: any other byte, returned as its (positive) value.
int scan_other_byte(const char* text, int length);
// End of input: 0 (echo_text gets any text left unscanned after an invalid sequence).
int scan_end_of_input();

// The error hook's work: the first call for a statement records message 4 with the
// text of the last token returned (empty at the end of input), control bytes and
// bytes that do not convert back shown as \xNN; later calls do nothing.
void report_parse_error(ParseRecord& record);

// Skeleton fatal error: the message and a newline on standard error, exit status 2.
[[noreturn]] void scanner_fatal(const char* message);

}  // namespace tsh

// The parser's error hook (with the parser's parameters): the first call for a statement
// records "Parse error near"
// with the text of the token the parser was looking at. Returns 0.
int yyerror(tsh::ParseRecord& record, const tsh::ShellSettings& settings, const char* message);
