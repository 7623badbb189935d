// The semantic work of the grammar (tshgram.y): each bison action is one call to one
// of these functions, which fill the parse record and apply the settings statements.
#pragma once

#include <string_view>

#include "language/parse_record.h"
#include "language/scanner.h"

namespace tsh {

// The shared constant empty text.
TokenValue empty_text();

// The text inside surrounding double quotes; other texts unchanged.
std::string_view strip_double_quotes(std::string_view text);
// The text inside surrounding double or single quotes; other texts unchanged.
std::string_view strip_quotes(std::string_view text);

// Records the statement's kind unless one is recorded already.
void statement_kind(Kind kind);
// The statement is in error after a syntax error (whatever kind it had).
void statement_error();

// A Tavl statement's first word.
void tavl_text_begin(TokenValue word);
// A Tavl statement's next word with the blank space before it.
void tavl_text_extend(TokenValue space, TokenValue word);

// login user password [on host]: the three values.
void login_with_values(TokenValue user, TokenValue password, TokenValue host);
// The bare login statement: the loop asks for the values.
void login_with_prompt();

// exit or quit with a status: digits only, else message 5.
void exit_with_status(TokenValue status);

// spool on to a file.
void spool_on(TokenValue file);

// tsh file ...: the script file.
void script_statement(TokenValue file);
// A script statement without arguments: the count is 0; an empty text.
TokenValue no_script_arguments();
// The first argument of a script statement (the count starts again at 0).
void record_first_argument(TokenValue argument);
// A further argument of a script statement.
void record_argument(TokenValue argument);

// The first word of an echo or shell-escape text.
void word_list_begin(TokenValue word);
// A further word with the blank space before it.
void word_list_extend(TokenValue space, TokenValue word);

// set message level ...: applies the level at once.
void set_message_level(std::int16_t level);

// set column_width N: 8 to max_statement_size, else message 6.
void column_width_value(TokenValue width);
// set column_width default.
void column_width_default();

// set NAME = VALUE.
void assignment_statement(TokenValue name, TokenValue value);

// set tavl_statement size N: raises max_statement_size, never lowers it.
void statement_size_value(TokenValue size);

}  // namespace tsh
