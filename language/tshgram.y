/* The grammar of one shell statement. Every action is one call into
 * language/grammar_actions.cpp, where the production is repeated above the function
 * that does the work: the actions only record what they recognised in the parse record
 * (the settings statements too); the statement loop carries it out. One text holds
 * exactly one statement, ended by ';'. */

%code requires {
#include "language/parse_record.h"
#include "language/scanner.h"
#include "language/settings.h"
}

%code {
#include "language/grammar_actions.h"

int yylex(void);

namespace level = tsh::message_level;

/* Room for 200 entries at first, doubled while needed, at most 10000. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
}

%define api.value.type {tsh::TokenValue}
/* What the parser fills (the statement's record) and what it reads (the settings that
 * bound a column width); the parser's own tables and stack stay process-wide. */
%parse-param {tsh::ParseRecord& record} {const tsh::ShellSettings& settings}
%define api.token.prefix {TOK_}
%expect 0

%token EXIT 258 LOGIN 259 LOGOUT 260 SHELL 261 TSH 262 SPOOL 263 OFF 264 QUIT 265
%token TO 266 ON 267 BY 268 IDENTIFIED 269 ECHO 270 WHITESPACE 271 ALL 272 COMMA 273
%token EQUALS 274 WARNING 275 SERIOUS 276 FATAL 277 DEFAULT 278 SET 279 MESSAGE 280
%token LEVEL 281 VERSION 282 INFO 283 FEEDBACK 284 ERROR 285 COLUMN_WIDTH 286
%token TAVL_STATEMENT 287 SIZE 288 STRING 289 IDENTIFIER 290

%start statement

%%

statement
  : shell_statement ';'
  | tavl_text optional_space ';'
  | error                        { tsh::statement_error(record); yyerrok; yyclearin; }
  ;

shell_statement
  : login_statement
  | logout_statement
  | exit_statement
  | shell_escape_statement
  | script_statement
  | spool_statement
  | echo_statement
  | message_level_statement
  | version_statement
  | column_width_statement
  | assignment_statement
  | statement_size_statement
  ;

tavl_text
  : plain_keyword                        { tsh::tavl_text_begin(record, $1); }
  | value                                { tsh::tavl_text_begin(record, $1); }
  | tavl_text optional_space any_word    { tsh::tavl_text_extend(record, $2, $3); }
  | tavl_text optional_space value       { tsh::tavl_text_extend(record, $2, $3); }
  ;

plain_keyword
  : ON | OFF | BY | IDENTIFIED | ERROR | WARNING | ALL | MESSAGE | LEVEL | FATAL
  | SERIOUS | INFO | FEEDBACK | COMMA | TO | COLUMN_WIDTH | DEFAULT | EQUALS | SIZE
  | TAVL_STATEMENT
  ;

any_word
  : plain_keyword
  | LOGIN | LOGOUT | EXIT | QUIT | ECHO | TSH | SHELL | SPOOL | SET | VERSION
  ;

value
  : STRING
  | IDENTIFIER
  ;

login_statement
  : LOGIN WHITESPACE value login_separator value login_host
                                         { tsh::login_with_values(record, $3, $5, $6); }
  | LOGIN optional_space                 { tsh::login_with_prompt(record); }
  ;

login_separator
  : WHITESPACE IDENTIFIED WHITESPACE BY WHITESPACE   { $$ = tsh::empty_text(); }
  | WHITESPACE                                       { $$ = tsh::empty_text(); }
  ;

login_host
  : WHITESPACE ON WHITESPACE value optional_space    { $$ = $4; }
  | optional_space                                   { $$ = tsh::empty_text(); }
  ;

logout_statement
  : LOGOUT optional_space                { tsh::statement_kind(record, tsh::Kind::Logout); }
  ;

exit_statement
  : EXIT optional_space                  { tsh::statement_kind(record, tsh::Kind::Exit); }
  | QUIT optional_space                  { tsh::statement_kind(record, tsh::Kind::Exit); }
  | EXIT WHITESPACE value optional_space { tsh::exit_with_status(record, $3); }
  | QUIT WHITESPACE value optional_space { tsh::exit_with_status(record, $3); }
  ;

spool_statement
  : SPOOL WHITESPACE OFF optional_space  { tsh::statement_kind(record, tsh::Kind::Spool); }
  | SPOOL WHITESPACE ON WHITESPACE TO WHITESPACE value optional_space
                                         { tsh::spool_on(record, $7); }
  ;

script_statement
  : TSH WHITESPACE value script_arguments   { tsh::script_statement(record, $3); }
  ;

script_arguments
  : WHITESPACE argument_list optional_space { $$ = $2; }
  | optional_space                          { $$ = tsh::no_script_arguments(record); }
  ;

argument_list
  : any_word                             { tsh::record_first_argument(record, $1); }
  | value                                { tsh::record_first_argument(record, $1); }
  | argument_list WHITESPACE any_word    { tsh::record_argument(record, $3); }
  | argument_list WHITESPACE value       { tsh::record_argument(record, $3); }
  ;

shell_escape_statement
  : SHELL free_text                      { tsh::statement_kind(record, tsh::Kind::Shell); }
  ;

echo_statement
  : ECHO free_text                       { tsh::statement_kind(record, tsh::Kind::Echo); }
  ;

message_level_statement
  : SET WHITESPACE MESSAGE WHITESPACE LEVEL WHITESPACE level_choice
                                         { tsh::statement_kind(record, tsh::Kind::MessageLevel); }
  ;

level_choice
  : optional_space                       { tsh::set_message_level(record, level::kError); }
  | ALL optional_space                   { tsh::set_message_level(record, level::kAll); }
  | WARNING optional_space               { tsh::set_message_level(record, level::kWarning); }
  | ERROR optional_space                 { tsh::set_message_level(record, level::kError); }
  | SERIOUS optional_space               { tsh::set_message_level(record, level::kSerious); }
  | FATAL optional_space                 { tsh::set_message_level(record, level::kFatal); }
  | INFO optional_space                  { tsh::set_message_level(record, level::kAll); }
  | FEEDBACK optional_space              { tsh::set_message_level(record, level::kAll); }
  ;

free_text
  : WHITESPACE word_list optional_space  { $$ = $2; }
  | optional_space                       { $$ = tsh::empty_text(); }
  ;

word_list
  : any_word                             { tsh::word_list_begin(record, $1); }
  | value                                { tsh::word_list_begin(record, $1); }
  | word_list optional_space any_word    { tsh::word_list_extend(record, $2, $3); }
  | word_list optional_space value       { tsh::word_list_extend(record, $2, $3); }
  ;

optional_space
  : %empty                               { $$ = tsh::empty_text(); }
  | WHITESPACE
  ;

version_statement
  : VERSION optional_space               { tsh::statement_kind(record, tsh::Kind::Version); }
  ;

column_width_statement
  : SET WHITESPACE COLUMN_WIDTH WHITESPACE value optional_space
                                         { tsh::column_width_value(record, settings, $5); }
  | SET WHITESPACE COLUMN_WIDTH WHITESPACE DEFAULT optional_space
                                         { tsh::column_width_default(record); }
  ;

assignment_statement
  : SET WHITESPACE IDENTIFIER optional_space EQUALS optional_space value optional_space
                                         { tsh::assignment_statement(record, $3, $7); }
  ;

statement_size_statement
  : SET WHITESPACE TAVL_STATEMENT WHITESPACE SIZE WHITESPACE value optional_space
                                         { tsh::statement_size_value(record, $7); }
  ;

%%
