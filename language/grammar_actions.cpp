// The grammar's actions: what each production of tshgram.y records in the parse
// record. The three settings statements are recorded too; the statement loop applies them.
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
bool only_digits(ParseRecord& record, std::string_view text, Message id) {
  for (char c : text) {
    if (!is_digit(c)) {
      record.fail(id, text);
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
void statement_kind(ParseRecord& record, Kind kind) { record.set_kind(kind); }

// statement -> error
void statement_error(ParseRecord& record) { record.kind = Kind::Error; }

// tavl_text -> plain_keyword | value
void tavl_text_begin(ParseRecord& record, TokenValue word) {
  record.set_kind(Kind::Tavl);
  append(record.first_text, strip_double_quotes(view(word)));
}

// tavl_text -> tavl_text optional_space any_word | tavl_text optional_space value
void tavl_text_extend(ParseRecord& record, TokenValue space, TokenValue word) {
  record.set_kind(Kind::Tavl);
  append(record.first_text, view(space));
  append(record.first_text, strip_double_quotes(view(word)));
}

// login_statement -> LOGIN WHITESPACE value login_separator value login_host
void login_with_values(ParseRecord& record, TokenValue user, TokenValue password, TokenValue host) {
  if (record.kind == Kind::None) {
    record.kind = Kind::Login;
    record.prompt_flag = false;
  }
  record.first_text.assign(strip_quotes(view(user)));
  record.second_text.assign(strip_quotes(view(password)));
  if (host.length > 0) record.third_text.assign(strip_quotes(view(host)));
}

// login_statement -> LOGIN optional_space
void login_with_prompt(ParseRecord& record) {
  if (record.kind == Kind::None) {
    record.kind = Kind::Login;
    record.prompt_flag = true;
  }
}

// exit_statement -> EXIT WHITESPACE value optional_space | QUIT WHITESPACE value optional_space
void exit_with_status(ParseRecord& record, TokenValue status) {
  record.set_kind(Kind::Exit);
  append(record.first_text, strip_quotes(view(status)));
  only_digits(record, record.first_text, Message::BadExitStatus);
}

// spool_statement -> SPOOL WHITESPACE ON WHITESPACE TO WHITESPACE value optional_space
void spool_on(ParseRecord& record, TokenValue file) {
  record.set_kind(Kind::Spool);
  append(record.first_text, strip_quotes(view(file)));
}

// script_statement -> TSH WHITESPACE value script_arguments
void script_statement(ParseRecord& record, TokenValue file) {
  record.set_kind(Kind::Script);
  append(record.first_text, strip_quotes(view(file)));
}

// script_arguments -> optional_space
TokenValue no_script_arguments(ParseRecord& record) {
  record.script_arg_count = 0;
  return empty_text();
}

// argument_list -> any_word | value
void record_first_argument(ParseRecord& record, TokenValue argument) {
  record.script_arg_count = 0;
  record_argument(record, argument);
}

// argument_list -> argument_list WHITESPACE any_word | argument_list WHITESPACE value
void record_argument(ParseRecord& record, TokenValue argument) {
  std::string_view text = strip_quotes(view(argument));
  append(record.second_text, text);
  append(record.third_text, std::to_string(text.size()));
  record.third_text += ' ';
  ++record.script_arg_count;
}

// word_list -> any_word | value
void word_list_begin(ParseRecord& record, TokenValue word) {
  append(record.first_text, strip_quotes(view(word)));
}

// word_list -> word_list optional_space any_word | word_list optional_space value
void word_list_extend(ParseRecord& record, TokenValue space, TokenValue word) {
  append(record.first_text, view(space));
  append(record.first_text, strip_quotes(view(word)));
}

// level_choice -> optional_space | ALL ... | WARNING ... | ERROR ... | SERIOUS ... |
//                 FATAL ... | INFO ... | FEEDBACK optional_space
void set_message_level(ParseRecord& record, std::int16_t level) {
  record.settings.message_level = level;
}

// column_width_statement -> SET WHITESPACE COLUMN_WIDTH WHITESPACE value optional_space
void column_width_value(ParseRecord& record, const ShellSettings& settings, TokenValue width) {
  record.set_kind(Kind::ColumnWidth);
  append(record.first_text, strip_quotes(view(width)));
  if (!only_digits(record, record.first_text, Message::BadColumnWidth)) return;
  if (record.kind == Kind::Error) return;
  std::uint64_t number = leading_number(record.first_text);
  if (number < kMinColumnWidth || number > settings.max_statement_size) {
    record.fail(Message::BadColumnWidth, record.first_text);
    return;
  }
  record.settings.column_width = static_cast<std::uint32_t>(number);
}

// column_width_statement -> SET WHITESPACE COLUMN_WIDTH WHITESPACE DEFAULT optional_space
void column_width_default(ParseRecord& record) {
  record.set_kind(Kind::ColumnWidth);
  record.settings.column_width = kDefaultColumnWidth;
}

// assignment_statement -> SET WHITESPACE IDENTIFIER optional_space EQUALS optional_space
//                         value optional_space
void assignment_statement(ParseRecord& record, TokenValue name, TokenValue value) {
  record.set_kind(Kind::Assign);
  append(record.first_text, strip_quotes(view(name)));
  append(record.second_text, strip_quotes(view(value)));
}

// statement_size_statement -> SET WHITESPACE TAVL_STATEMENT WHITESPACE SIZE WHITESPACE
//                             value optional_space
// Read as the standard decimal conversion reads (leading blanks, a sign, digits);
// values beyond 4294967295 count as 4294967295, as that conversion saturates.
void statement_size_value(ParseRecord& record, TokenValue size) {
  record.set_kind(Kind::StatementSize);
  append(record.first_text, strip_quotes(view(size)));
  std::string_view text = record.first_text;
  while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  std::uint64_t number = std::min<std::uint64_t>(leading_number(text), UINT32_MAX);
  if (!negative) record.settings.statement_size = static_cast<std::uint32_t>(number);
}

}  // namespace tsh
