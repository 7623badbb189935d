// Tests of the grammar and its actions: statements and the parse record they leave
// (kind, the three texts, prompt_flag, script arguments, messages), the settings
// statements' effects, and the one parse-error line per statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/grammar_actions.h"
#include "language/parser.h"
#include "language/scanner_fixture.h"

using namespace std::string_literals;

namespace tsh {
namespace {

std::string parse_error(std::string_view near) { return format_message(Message::ParseError, near); }

struct Expected {
  Kind kind;
  std::string first = "";
  std::string second = "";
  std::string third = "";
  std::vector<std::string> messages = {};
};

struct Case {
  std::string text;
  Expected expected;
};

class ParserTest : public ScannerFixture {
 protected:
  // Parses `text` as the statement loop does and checks the parse record.
  void check(const Case& c) {
    reset_record();
    EXPECT_EQ(parse(c.text), 0) << c.text;
    std::vector<std::string> lines;
    for (const SecureText& line : record_.messages.lines()) lines.emplace_back(line);
    EXPECT_EQ(record_.kind, c.expected.kind) << c.text;
    EXPECT_EQ(std::string(record_.first_text), c.expected.first) << c.text;
    EXPECT_EQ(std::string(record_.second_text), c.expected.second) << c.text;
    EXPECT_EQ(std::string(record_.third_text), c.expected.third) << c.text;
    EXPECT_EQ(lines, c.expected.messages) << c.text;
  }
};

TEST_F(ParserTest, Statements) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  const std::vector<Case> cases = {
      // Tavl statements: the text sent keeps inner blank space, drops the trailing one,
      // loses double quotes and keeps single quotes.
      {"display user;", {Kind::Tavl, "display user"}},
      {"DISPLAY   USER ;", {Kind::Tavl, "DISPLAY   USER"}},
      {"create user \"John Smith\" identified by 'pass word';",
       {Kind::Tavl, "create user John Smith identified by 'pass word'"}},
      {"alter app\n  set login on, exit = tsh version;",
       {Kind::Tavl, "alter app\n  set login on, exit = tsh version"}},
      {"on to;", {Kind::Tavl, "on to"}},
      {", x;", {Kind::Tavl, ", x"}},
      {"= 'a';", {Kind::Tavl, "= 'a'"}},
      {"exit3;", {Kind::Tavl, "exit3"}},
      {"\"quoted name\";", {Kind::Tavl, "quoted name"}},
      // Login forms.
      {"login;", {Kind::Login}},
      {"LOGIN ;", {Kind::Login}},
      {"login joe;", {Kind::Error, "", "", "", {parse_error(";")}}},
      {"login joe secret;", {Kind::Login, "joe", "secret"}},
      {"Login Joe Identified By Secret;", {Kind::Login, "Joe", "Secret"}},
      {"login joe identified by secret on host1 ;", {Kind::Login, "joe", "secret", "host1"}},
      {"login \"joe x\" 'pw 1' on \"h.example\";", {Kind::Login, "joe x", "pw 1", "h.example"}},
      {"login joe secret on;", {Kind::Error, "", "", "", {parse_error(";")}}},
      // Keywords are not values.
      {"login joe on;", {Kind::Error, "", "", "", {parse_error("on")}}},
      {"login joe 'on';", {Kind::Login, "joe", "on"}},
      {"set x = login;", {Kind::Error, "", "", "", {parse_error("login")}}},
      {"echo login set;", {Kind::Echo, "login set"}},
      // Exit and quit.
      {"exit;", {Kind::Exit}},
      {"quit;", {Kind::Exit}},
      {"exit 3;", {Kind::Exit, "3"}},
      {"QUIT 42 ;", {Kind::Exit, "42"}},
      {"exit '';", {Kind::Exit}},
      {"exit -1;", {Kind::Error, "-1", "", "", {format_message(Message::BadExitStatus, "-1")}}},
      {"exit 3x;", {Kind::Error, "3x", "", "", {format_message(Message::BadExitStatus, "3x")}}},
      {"exit 3 4;", {Kind::Error, "3", "", "", {parse_error("4")}}},
      // Echo and shell escape: quotes of either kind go, blank space between words stays.
      {"echo;", {Kind::Echo}},
      {"echo ;", {Kind::Echo}},
      {"echo  'a'   \"b\";", {Kind::Echo, "a   b"}},
      {"echo a\n\tb 'c d'  ;", {Kind::Echo, "a\n\tb c d"}},
      {"echo $x,y;", {Kind::Echo, "$x,y"}},
      {"shell;", {Kind::Shell}},
      {"shell ls -l /tmp;", {Kind::Shell, "ls -l /tmp"}},
      // Spool.
      {"spool on to 'c:\\out.log';", {Kind::Spool, "c:\\out.log"}},
      {"spool on to spool.log;", {Kind::Spool, "spool.log"}},
      {"spool off;", {Kind::Spool}},
      {"spool on to;", {Kind::Error, "", "", "", {parse_error(";")}}},
      {"spool on;", {Kind::Error, "", "", "", {parse_error(";")}}},
      // Nested scripts and their arguments: texts concatenated, lengths with a blank.
      {"tsh \"run.txt\" alpha 'b c' 7;", {Kind::Script, "run.txt", "alphab c7", "5 3 1 "}},
      {"tsh run.txt login;", {Kind::Script, "run.txt", "login", "5 "}},
      {"tsh run.txt;", {Kind::Script, "run.txt"}},
      {"tsh run.txt '' x ;", {Kind::Script, "run.txt", "x", "0 1 "}},
      {"tsh;", {Kind::Error, "", "", "", {parse_error(";")}}},
      // Other shell statements.
      {"version;", {Kind::Version}},
      {"logout;", {Kind::Logout}},
      {"LogOut ;", {Kind::Logout}},
      {"set x=5;", {Kind::Assign, "x", "5"}},
      {"set x = 5;", {Kind::Assign, "x", "5"}},
      {"set x= '5';", {Kind::Assign, "x", "5"}},
      {"set path = \"c:\\a b\" ;", {Kind::Assign, "path", "c:\\a b"}},
      {"set x;", {Kind::Error, "", "", "", {parse_error(";")}}},
      // One text holds one statement; a statement begins with its first word.
      {"login joe secret;exit;", {Kind::Error, "joe", "secret", "", {parse_error("exit")}}},
      {" echo hi;", {Kind::Error, "", "", "", {parse_error(" ")}}},
      {"echo hi; a b c d e f g;", {Kind::Error, "hi", "", "", {parse_error(" ")}}},
      {"echo hi", {Kind::Error, "hi", "", "", {parse_error("")}}},
      {"", {Kind::Error, "", "", "", {parse_error("")}}},
      {";", {Kind::Error, "", "", "", {parse_error(";")}}},
      // Bytes the grammar does not know, named readably in the message.
      {"echo a\0b;"s, {Kind::Error, "a", "", "", {parse_error("\\x00")}}},
      {"echo a\rb;", {Kind::Error, "a", "", "", {parse_error("\\x0D")}}},
      {"display \xF0\x9F\x98\x80;", {Kind::Error, "display", "", "", {parse_error("\\xF0")}}},
      // ... also after the ";": they are not taken for the end of the text.
      {"echo a;\0"s, {Kind::Error, "a", "", "", {parse_error("\\x00")}}},
      {"echo a;\xF0\x9F\x98\x80", {Kind::Error, "a", "", "", {parse_error("\\xF0")}}},
      // A byte sequence invalid in the shell's locale: one message, no parse error line.
      {"echo caf\xC3;", {Kind::Error, "caf", "", "", {format_message(Message::InvalidCharacter, "\\xC3")}}},
      {"\xFF display;", {Kind::Error, "", "", "", {format_message(Message::InvalidCharacter, "\\xFF")}}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ParserTest, PromptFlagAndArgumentCount) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  for (bool bare : {true, false}) {
    reset_record();
    record_.prompt_flag = !bare;
    parse(bare ? "login;" : "login joe secret;");
    EXPECT_EQ(record_.prompt_flag, bare);
  }
  struct CountCase {
    std::string text;
    std::int32_t script_arg_count;
  };
  const std::vector<CountCase> cases = {
      {"tsh \"run.txt\" alpha 'b c' 7;", 3},
      {"tsh run.txt login;", 1},
      {"tsh run.txt;", 0},
  };
  for (const CountCase& c : cases) {
    reset_record();
    record_.script_arg_count = 9;  // left over from a script statement that did not run
    parse(c.text);
    EXPECT_EQ(record_.script_arg_count, c.script_arg_count) << c.text;
  }
}

// The settings statements take effect in the parser, even when the statement is then
// rejected.
TEST_F(ParserTest, SettingsStatements) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  struct SettingCase {
    std::string text;
    Expected expected;
    // Before each statement the level is 3 and the width 55, values no statement sets.
    std::int16_t message_level = 3;
    std::uint32_t column_width = 55;
    std::uint32_t max_statement_size = kDefaultStatementSize;
  };
  auto bad_width = [](std::string_view text) { return format_message(Message::BadColumnWidth, text); };
  const std::vector<SettingCase> cases = {
      {"set column_width 7;", {Kind::Error, "7", "", "", {bad_width("7")}}},
      {"set column_width 81921;", {Kind::Error, "81921", "", "", {bad_width("81921")}}},
      {"set column_width 99999999999999999999999999;",
       {Kind::Error, "99999999999999999999999999", "", "", {bad_width("99999999999999999999999999")}}},
      {"set column_width 12a;", {Kind::Error, "12a", "", "", {bad_width("12a")}}},
      {"set column_width '';", {Kind::Error, "", "", "", {bad_width("")}}},
      {"set column_width 8;", {Kind::ColumnWidth, "8"}, 3, 8},
      {"set column_width '81920' ;", {Kind::ColumnWidth, "81920"}, 3, 81920},
      {"SET COLUMN_WIDTH DEFAULT;", {Kind::ColumnWidth}, 3, kDefaultColumnWidth},
      {"set column_width 30 x;", {Kind::Error, "30", "", "", {parse_error("x")}}, 3, 30},
      {"set tavl_statement size 100000;", {Kind::StatementSize, "100000"}, 3, 55, 100000},
      {"set tavl_statement size 10;", {Kind::StatementSize, "10"}},
      {"set tavl_statement size abc;", {Kind::StatementSize, "abc"}},
      {"set tavl_statement size -900000;", {Kind::StatementSize, "-900000"}},
      {"set tavl_statement size ' +90000';", {Kind::StatementSize, " +90000"}, 3, 55, 90000},
      {"set tavl_statement size 90000abc;", {Kind::StatementSize, "90000abc"}, 3, 55, 90000},
      {"set tavl_statement size 4294967295;", {Kind::StatementSize, "4294967295"}, 3, 55, UINT32_MAX},
      {"set tavl_statement size 99999999999999999999;",
       {Kind::StatementSize, "99999999999999999999"}, 3, 55, UINT32_MAX},
      {"set message level;", {Kind::Error, "", "", "", {parse_error(";")}}},
      {"set message level ;", {Kind::MessageLevel}, 2},
      {"set message level default;", {Kind::Error, "", "", "", {parse_error("default")}}, 2},
      {"set message level all;", {Kind::MessageLevel}, 0},
      {"set message level warning;", {Kind::MessageLevel}, 1},
      {"SET MESSAGE LEVEL ERROR ;", {Kind::MessageLevel}, 2},
      {"set message level serious;", {Kind::MessageLevel}, 5},
      {"set message level Fatal;", {Kind::MessageLevel}, 6},
      {"set message level info;", {Kind::MessageLevel}, 0},
      {"set message level feedback;", {Kind::MessageLevel}, 0},
      {"set message level fatal x;", {Kind::Error, "", "", "", {parse_error("x")}}, 6},
  };
  for (const SettingCase& c : cases) {
    settings_ = ShellSettings{};
    settings_.message_level = 3;
    settings_.column_width = 55;
    check({c.text, c.expected});
    EXPECT_EQ(settings_.message_level, c.message_level) << c.text;
    EXPECT_EQ(settings_.column_width, c.column_width) << c.text;
    EXPECT_EQ(settings_.max_statement_size, c.max_statement_size) << c.text;
    EXPECT_EQ(settings_.statement_size_changed, c.max_statement_size != kDefaultStatementSize)
        << c.text;
  }
}

// In a single-byte locale the texts come back in that locale, also in messages.
TEST_F(ParserTest, Latin1Statements) {
  USE_LOCALE_OR_SKIP(kLatin1Locale);
  const std::vector<Case> cases = {
      {"display user \"Jos\xE9 M\" 'd\xE9j\xE0';", {Kind::Tavl, "display user Jos\xE9 M 'd\xE9j\xE0'"}},
      {"echo caf\xE9  \"cr\xE8me\";", {Kind::Echo, "caf\xE9  cr\xE8me"}},
      {"login \xE9l\xE8ve m\xF6t on h\xF4te;", {Kind::Login, "\xE9l\xE8ve", "m\xF6t", "h\xF4te"}},
      {"exit 3 \xE9t\xE9;", {Kind::Error, "3", "", "", {parse_error("\xE9t\xE9")}}},
      {"tsh s\xE9.txt \xE0 b\xE9;", {Kind::Script, "s\xE9.txt", "\xE0" "b\xE9", "1 2 "}},
  };
  for (const Case& c : cases) check(c);
}

// echo_text is the statement as typed, rebuilt token by token.
TEST_F(ParserTest, EchoTextIsTheStatementAsTyped) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  for (std::string text : {"LOGIN Joe IDENTIFIED BY Secret ON Host1;", "display \"a b\"  'c'\n;",
                           "set x = c:\\temp\\a.txt;", "echo caf\xC3\xA9;",
                           "echo caf\xC3 x;"}) {
    reset_record();
    parse(text);
    EXPECT_EQ(std::string(record_.echo_text), text);
  }
}

// The largest statement size allocates nothing of its size: a buffer of 4 GiB would
// not be granted (and is refused outright under the address sanitizer).
TEST_F(ParserTest, LargestStatementSizeNeedsNoLargeBuffer) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  settings_.max_statement_size = 4294967295u;
  scanner_resize_buffer(settings_.max_statement_size);
  for (int i = 0; i < 3; ++i) {
    reset_record();
    parse("echo hello;");
    EXPECT_EQ(record_.kind, Kind::Echo);
    EXPECT_EQ(std::string(record_.first_text), "hello");
  }
}

}  // namespace
}  // namespace tsh
