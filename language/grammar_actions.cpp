// The grammar's actions: what each production of tshgram.y records in the parse
// record, and the three settings statements, which take effect here.
#include "language/grammar_actions.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "language/settings.h"

namespace tsh {
namespace {

// Numbers above this are all "too large"; keeps the digit conversion from overflowing.
constexpr std::uint64_t kSaturated = std::uint64_t{UINT32_MAX} + 1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Value of the leading decimal digits of `text`, saturated at kSaturated.
std::uint64_t leading_number(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// True when every byte of `text` is a decimal digit; otherwise puts the statement in
// error with message `id` and the text.
bool only_digits(std::string_view text, Message id) {
  for (char c : text) {
    if (!is_digit(c)) {
      g_parse.fail(id, text);
      return false;
    }
  }
  return true;
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void append(SecureText& field, std::string_view text) { field.append(text.data(), text.size()); }

std::string_view inner(std::string_view text) {
  return text.size() < 2 ? std::string_view{} : text.substr(1, text.size() - 2);
}

}  // namespace

// login_separator, login_host -> optional_space, free_text -> optional_space,
// optional_space -> (nothing): the shared constant empty text.
TokenValue empty_text() { return {"", 0}; }

std::string_view strip_double_quotes(std::string_view text) {
  return !text.empty() && text.front() == '"' ? inner(text) : text;
}

std::string_view strip_quotes(std::string_view text) {
  return !text.empty() && (text.front() == '"' || text.front() == '\'') ? inner(text) : text;
}

// logout_statement -> LOGOUT optional_space
// exit_statement -> EXIT optional_space | QUIT optional_space
// spool_statement -> SPOOL WHITESPACE OFF optional_space
// shell_escape_statement -> SHELL free_text;  echo_statement -> ECHO free_text
// message_level_statement -> SET WHITESPACE MESSAGE WHITESPACE LEVEL WHITESPACE level_choice
// version_statement -> VERSION optional_space
void statement_kind(Kind kind) { g_parse.set_kind(kind); }

// statement -> error
void statement_error() { g_parse.kind = Kind::Error; }

// tavl_text -> plain_keyword | value
void tavl_text_begin(TokenValue word) {
  g_parse.set_kind(Kind::Tavl);
  append(g_parse.first_text, strip_double_quotes(view(word)));
}

// tavl_text -> tavl_text optional_space any_word | tavl_text optional_space value
void tavl_text_extend(TokenValue space, TokenValue word) {
  g_parse.set_kind(Kind::Tavl);
  append(g_parse.first_text, view(space));
  append(g_parse.first_text, strip_double_quotes(view(word)));
}

// login_statement -> LOGIN WHITESPACE value login_separator value login_host
void login_with_values(TokenValue user, TokenValue password, TokenValue host) {
  if (g_parse.kind == Kind::None) {
    g_parse.kind = Kind::Login;
    g_parse.prompt_flag = false;
  }
  g_parse.first_text.assign(strip_quotes(view(user)));
  g_parse.second_text.assign(strip_quotes(view(password)));
  if (host.length > 0) g_parse.third_text.assign(strip_quotes(view(host)));
}

// login_statement -> LOGIN optional_space
void login_with_prompt() {
  if (g_parse.kind == Kind::None) {
    g_parse.kind = Kind::Login;
    g_parse.prompt_flag = true;
  }
}

// exit_statement -> EXIT WHITESPACE value optional_space | QUIT WHITESPACE value optional_space
void exit_with_status(TokenValue status) {
  g_parse.set_kind(Kind::Exit);
  append(g_parse.first_text, strip_quotes(view(status)));
  only_digits(g_parse.first_text, Message::BadExitStatus);
}

// spool_statement -> SPOOL WHITESPACE ON WHITESPACE TO WHITESPACE value optional_space
void spool_on(TokenValue file) {
  g_parse.set_kind(Kind::Spool);
  append(g_parse.first_text, strip_quotes(view(file)));
}

// script_statement -> TSH WHITESPACE value script_arguments
void script_statement(TokenValue file) {
  g_parse.set_kind(Kind::Script);
  append(g_parse.first_text, strip_quotes(view(file)));
}

// script_arguments -> optional_space
TokenValue no_script_arguments() {
  g_parse.script_arg_count = 0;
  return empty_text();
}

// argument_list -> any_word | value
void record_first_argument(TokenValue argument) {
  g_parse.script_arg_count = 0;
  record_argument(argument);
}

// argument_list -> argument_list WHITESPACE any_word | argument_list WHITESPACE value
void record_argument(TokenValue argument) {
  std::string_view text = strip_quotes(view(argument));
  append(g_parse.second_text, text);
  append(g_parse.third_text, std::to_string(text.size()));
  g_parse.third_text += ' ';
  ++g_parse.script_arg_count;
}

// word_list -> any_word | value
void word_list_begin(TokenValue word) { append(g_parse.first_text, strip_quotes(view(word))); }

// word_list -> word_list optional_space any_word | word_list optional_space value
void word_list_extend(TokenValue space, TokenValue word) {
  append(g_parse.first_text, view(space));
  append(g_parse.first_text, strip_quotes(view(word)));
}

// level_choice -> optional_space | ALL ... | WARNING ... | ERROR ... | SERIOUS ... |
//                 FATAL ... | INFO ... | FEEDBACK optional_space
void set_message_level(std::int16_t level) { g_settings.message_level = level; }

// column_width_statement -> SET WHITESPACE COLUMN_WIDTH WHITESPACE value optional_space
void column_width_value(TokenValue width) {
  g_parse.set_kind(Kind::ColumnWidth);
  append(g_parse.first_text, strip_quotes(view(width)));
  if (!only_digits(g_parse.first_text, Message::BadColumnWidth)) return;
  if (g_parse.kind == Kind::Error) return;
  std::uint64_t number = leading_number(g_parse.first_text);
  if (number < kMinColumnWidth || number > g_settings.max_statement_size) {
    g_parse.fail(Message::BadColumnWidth, g_parse.first_text);
    return;
  }
  g_settings.column_width = static_cast<std::uint32_t>(number);
}

// column_width_statement -> SET WHITESPACE COLUMN_WIDTH WHITESPACE DEFAULT optional_space
void column_width_default() {
  g_parse.set_kind(Kind::ColumnWidth);
  g_settings.column_width = kDefaultColumnWidth;
}

// assignment_statement -> SET WHITESPACE IDENTIFIER optional_space EQUALS optional_space
//                         value optional_space
void assignment_statement(TokenValue name, TokenValue value) {
  g_parse.set_kind(Kind::Assign);
  append(g_parse.first_text, strip_quotes(view(name)));
  append(g_parse.second_text, strip_quotes(view(value)));
}

// statement_size_statement -> SET WHITESPACE TAVL_STATEMENT WHITESPACE SIZE WHITESPACE
//                             value optional_space
// Read as the standard decimal conversion reads (leading blanks, a sign, digits);
// values beyond 4294967295 count as 4294967295, as that conversion saturates.
void statement_size_value(TokenValue size) {
  g_parse.set_kind(Kind::StatementSize);
  append(g_parse.first_text, strip_quotes(view(size)));
  std::string_view text = g_parse.first_text;
  while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  std::uint64_t number = std::min<std::uint64_t>(leading_number(text), UINT32_MAX);
  if (negative || number <= g_settings.max_statement_size) return;
  g_settings.max_statement_size = static_cast<std::uint32_t>(number);
  g_settings.statement_size_changed = true;
}

}  // namespace tsh
