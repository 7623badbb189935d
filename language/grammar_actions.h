// The semantic work of the grammar (tshgram.y): each bison action is one call to one
// of these functions, which fill the parse record `record` of the statement; they
// never carry anything out (a settings statement is recorded, and the loop applies it).
#pragma once

#include <string_view>

#include "language/parse_record.h"
#include "language/scanner.h"
#include "language/settings.h"

namespace tsh {

// The shared constant empty text.
TokenValue empty_text();

// The text inside surrounding double quotes; other texts unchanged.
std::string_view strip_double_quotes(std::string_view text);
// The text inside surrounding double or single quotes; other texts unchanged.
std::string_view strip_quotes(std::string_view text);

// Records the statement's kind unless one is recorded already.
void statement_kind(ParseRecord& record, Kind kind);
// The statement is in error after a syntax error (whatever kind it had).
void statement_error(ParseRecord& record);

// A Tavl statement's first word.
void tavl_text_begin(ParseRecord& record, TokenValue word);
// A Tavl statement's next word with the blank space before it.
void tavl_text_extend(ParseRecord& record, TokenValue space, TokenValue word);

// login user password [on host]: the three values.
void login_with_values(ParseRecord& record, TokenValue user, TokenValue password, TokenValue host);
// The bare login statement: the loop asks for the values.
void login_with_prompt(ParseRecord& record);

// exit or quit with a status: digits only, else message 5.
void exit_with_status(ParseRecord& record, TokenValue status);

// spool on to a file.
void spool_on(ParseRecord& record, TokenValue file);

// tsh file ...: the script file.
void script_statement(ParseRecord& record, TokenValue file);
// A script statement without arguments: the count is 0; an empty text.
TokenValue no_script_arguments(ParseRecord& record);
// The first argument of a script statement (the count starts again at 0).
void record_first_argument(ParseRecord& record, TokenValue argument);
// A further argument of a script statement.
void record_argument(ParseRecord& record, TokenValue argument);

// The first word of an echo or shell-escape text.
void word_list_begin(ParseRecord& record, TokenValue word);
// A further word with the blank space before it.
void word_list_extend(ParseRecord& record, TokenValue space, TokenValue word);

// set message level ...: the level asked for.
void set_message_level(ParseRecord& record, std::int16_t level);

// set column_width N: 8 to max_statement_size, else message 6.
void column_width_value(ParseRecord& record, const ShellSettings& settings, TokenValue width);
// set column_width default.
void column_width_default(ParseRecord& record);

// set NAME = VALUE.
void assignment_statement(ParseRecord& record, TokenValue name, TokenValue value);

// set tavl_statement size N: a size asked for (applied only when it is larger).
void statement_size_value(ParseRecord& record, TokenValue size);

}  // namespace tsh
