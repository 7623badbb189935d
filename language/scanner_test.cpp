// Tests of the scanner: statement texts and the tokens, token texts, echo_text and
// messages they give, in a UTF-8, a single-byte and a double-byte locale, including
// texts that arrive in several converted chunks and tokens longer than the buffer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "language/scanner.h"
#include "language/scanner_fixture.h"
#include "language/scanner_state.h"
#include "language/tshgram.h"
#include "language/tshlex.h"

using namespace std::string_literals;

namespace tsh {
namespace {

struct Token {
  int code;
  std::string text;  // checked for the codes 258-290 only
  bool operator==(const Token&) const = default;
};

void PrintTo(const Token& token, std::ostream* out) {
  *out << "{" << token.code << ", \"";
  for (unsigned char c : token.text) {
    if (std::isprint(c)) {
      *out << c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      *out << hex;
    }
  }
  *out << "\"}";
}

// Short names for the table.
constexpr int WS = TOK_WHITESPACE;
constexpr int ID = TOK_IDENTIFIER;
constexpr int STR = TOK_STRING;
const Token kSemicolon{';', ""};

std::string message(Message id, std::string_view argument) { return format_message(id, argument); }

class ScannerTest : public ScannerFixture {
 protected:
  // Every token of `text` up to the end of input.
  std::vector<Token> scan(std::string_view text) {
    reset_record();
    scan_into_record();
    scanner_begin_statement(text);
    std::vector<Token> tokens;
    for (int guard = 0; guard < 1000000; ++guard) {
      int code = yylex();
      if (code == 0) break;
      bool has_text = code >= TOK_EXIT && code <= TOK_IDENTIFIER;
      tokens.push_back({code, has_text ? std::string(view(yylval)) : ""});
    }
    return tokens;
  }

  std::vector<std::string> messages() {
    std::vector<std::string> lines;
    for (const SecureText& line : record_.messages.lines()) lines.emplace_back(line);
    return lines;
  }
};

// The statement as echo_text rebuilds it: the token texts, with ";" and without the
// bytes that come back as character tokens.
std::string echo_of(const std::vector<Token>& tokens) {
  std::string echo;
  for (const Token& token : tokens) echo += token.code == ';' ? ";" : token.text;
  return echo;
}

struct ScanCase {
  std::string text;
  std::vector<Token> tokens;
  std::vector<std::string> messages = {};
};

// Tokens that are the same in every locale the shell runs in (ASCII texts).
const std::vector<ScanCase> kAsciiCases = {
    {"LOGIN Joe IDENTIFIED BY Secret ON Host1;",
     {{TOK_LOGIN, "LOGIN"}, {WS, " "}, {ID, "Joe"}, {WS, " "}, {TOK_IDENTIFIED, "IDENTIFIED"},
      {WS, " "}, {TOK_BY, "BY"}, {WS, " "}, {ID, "Secret"}, {WS, " "}, {TOK_ON, "ON"},
      {WS, " "}, {ID, "Host1"}, kSemicolon}},
    {"logout;", {{TOK_LOGOUT, "logout"}, kSemicolon}},
    {"logouts loginx", {{ID, "logouts"}, {WS, " "}, {ID, "loginx"}}},
    {"spool.log", {{STR, "spool.log"}}},
    {"set x = c:\\temp\\a.txt;",
     {{TOK_SET, "set"}, {WS, " "}, {ID, "x"}, {WS, " "}, {TOK_EQUALS, "="}, {WS, " "},
      {STR, "c:\\temp\\a.txt"}, kSemicolon}},
    {"-5 1.5e3 $x ${x} 6.5.5",
     {{STR, "-5"}, {WS, " "}, {STR, "1.5e3"}, {WS, " "}, {STR, "$x"}, {WS, " "}, {STR, "${x}"},
      {WS, " "}, {STR, "6.5.5"}}},
    {"echo 'it''s';", {{TOK_ECHO, "echo"}, {WS, " "}, {STR, "'it'"}, {STR, "'s'"}, kSemicolon}},
    {"'it\\'s'", {{STR, "'it\\'s'"}}},
    {"'a\\\nb;c'", {{STR, "'a\\\nb;c'"}}},
    {"\"a\"\"b\"", {{STR, "\"a\""}, {STR, "\"b\""}}},
    {"\"abc'x\"y'\"", {{STR, "\"abc'x\"y'\""}}},
    {"\"a b'x\"y'\"", {{STR, "\"a b'x\""}, {ID, "y"}, {'\'', ""}, {'"', ""}}},
    {"\"two\nlines\"", {{STR, "\"two\nlines\""}}},
    {"\"unterminated", {{'"', ""}, {ID, "unterminated"}}},
    {"'lone", {{'\'', ""}, {ID, "lone"}}},
    {"a\rb", {{ID, "a"}, {'\r', ""}, {ID, "b"}}},
    {"a,b=c", {{ID, "a"}, {TOK_COMMA, ","}, {ID, "b"}, {TOK_EQUALS, "="}, {ID, "c"}}},
    {"a \t\n b", {{ID, "a"}, {WS, " \t\n "}, {ID, "b"}}},
    {"x_1 _ 42", {{ID, "x_1"}, {WS, " "}, {ID, "_"}, {WS, " "}, {ID, "42"}}},
    {"a\x01\x7F", {{ID, "a"}, {1, ""}, {0x7F, ""}}},
    {"a\0b"s, {{ID, "a"}, {kNulByteToken, ""}, {ID, "b"}}},
    {"", {}},
};

// A locale the shell may run in, with texts that exercise it.
struct LocaleCase {
  const char* label;     // test name suffix
  const char* name;
  std::string accented;  // one accented character in that locale
  std::string mixed;     // a statement with characters of several bytes in UTF-8
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

const LocaleCase kLocales[] = {
    {"Utf8", kUtf8Locale, "\xC3\xA9", "echo caf\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC 'd\xC3\xA9j\xC3\xA0';"},
    {"Latin1", kLatin1Locale, "\xE9", "echo caf\xE9 \xE9\xE9\xE9 'd\xE9j\xE0';"},
    {"Gbk", kGbkLocale, "\xC4\xE3", "echo \x81\x5C\xC4\xE3 '\xC4\xE3\x81\x5C';"},
};

// The same tests in each locale; skipped where the machine lacks the locale.
class ScannerLocaleTest : public ScannerTest, public ::testing::WithParamInterface<LocaleCase> {
 protected:
  void SetUp() override {
    if (!use_locale(GetParam().name)) GTEST_SKIP() << "locale " << GetParam().name << " is missing";
  }
};

INSTANTIATE_TEST_SUITE_P(Locales, ScannerLocaleTest, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(ScannerLocaleTest, TokensOfAsciiTexts) {
  for (const ScanCase& c : kAsciiCases) {
    EXPECT_EQ(scan(c.text), c.tokens) << c.text;
    EXPECT_EQ(std::string(record_.echo_text), echo_of(c.tokens)) << c.text;
    EXPECT_TRUE(record_.messages.lines().empty()) << c.text;
  }
}

// Statements converted in many small chunks (max_statement_size / ratio bytes each)
// give the tokens they give in one piece, although chunks end inside characters.
TEST_P(ScannerLocaleTest, ChunksEndingInsideCharacters) {
  const std::string& text = GetParam().mixed;
  std::vector<Token> whole = scan(text);
  EXPECT_EQ(std::string(record_.echo_text), text);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(whole.back(), kSemicolon);
  for (std::uint32_t size = 1; size <= 24; ++size) {
    settings_.max_statement_size = size;
    EXPECT_EQ(scan(text), whole) << "chunk limit " << size;
    EXPECT_EQ(std::string(record_.echo_text), text) << "chunk limit " << size;
    EXPECT_TRUE(messages().empty()) << "chunk limit " << size;
  }
}

// Tokens that cross the converted chunks and the end of the first scan buffer, and a
// token far longer than the buffer, arrive whole; the next statement scans as usual.
TEST_P(ScannerLocaleTest, LongTokens) {
  const std::string& accented = GetParam().accented;
  for (std::size_t length : {21840u, 21845u, 32760u, 32766u, 32767u, 32768u, 65530u, 65533u,
                             65534u, 65535u, 65536u, 65540u}) {
    std::string word = std::string(length, 'a') + accented + "bc";
    std::vector<Token> expected = {{TOK_ECHO, "echo"}, {WS, " "}, {ID, word}, kSemicolon};
    EXPECT_EQ(scan("echo " + word + ";"), expected) << length;
    word = std::string(length - 5, 'a') + accented;  // the character ends the word
    expected[2].text = word;
    EXPECT_EQ(scan("echo " + word + ";"), expected) << length;
  }
  // The reader lets through statements up to max_statement_size bytes.
  std::string huge = "'" + std::string(3'000'000, 'x') + accented + "'";
  settings_.max_statement_size = static_cast<std::uint32_t>(huge.size() + 1);
  EXPECT_EQ(scan(huge + ";"), (std::vector<Token>{{STR, huge}, kSemicolon}));
  EXPECT_EQ(scan("echo hi;"),
            (std::vector<Token>{{TOK_ECHO, "echo"}, {WS, " "}, {ID, "hi"}, kSemicolon}));
}

TEST_F(ScannerTest, KeywordsInAnyCase) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  const std::vector<Token> keywords = {
      {TOK_BY, "by"},           {TOK_COLUMN_WIDTH, "column_width"},
      {TOK_DEFAULT, "default"}, {TOK_ECHO, "echo"},
      {TOK_ERROR, "error"},     {TOK_EXIT, "exit"},
      {TOK_FATAL, "fatal"},     {TOK_FEEDBACK, "feedback"},
      {TOK_IDENTIFIED, "identified"}, {TOK_LEVEL, "level"},
      {TOK_INFO, "info"},       {TOK_LOGIN, "login"},
      {TOK_LOGOUT, "logout"},   {TOK_TAVL_STATEMENT, "tavl_statement"},
      {TOK_MESSAGE, "message"}, {TOK_TSH, "tsh"},
      {TOK_ALL, "all"},         {TOK_OFF, "off"},
      {TOK_ON, "on"},           {TOK_QUIT, "quit"},
      {TOK_SET, "set"},         {TOK_SERIOUS, "serious"},
      {TOK_SHELL, "shell"},     {TOK_SIZE, "size"},
      {TOK_SPOOL, "spool"},     {TOK_TO, "to"},
      {TOK_VERSION, "version"}, {TOK_WARNING, "warning"},
  };
  for (const Token& keyword : keywords) {
    std::string upper, mixed;
    for (std::size_t i = 0; i < keyword.text.size(); ++i) {
      char c = keyword.text[i];
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      mixed += i % 2 ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string& typed : {keyword.text, upper, mixed}) {
      EXPECT_EQ(scan(typed), (std::vector<Token>{{keyword.code, typed}})) << typed;
      EXPECT_EQ(std::string(record_.echo_text), typed);
      // One more letter makes it a name.
      EXPECT_EQ(scan(typed + "s"), (std::vector<Token>{{ID, typed + "s"}})) << typed;
    }
  }
}

// Texts beyond ASCII in a UTF-8 shell locale.
TEST_F(ScannerTest, Utf8Texts) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  const std::vector<ScanCase> cases = {
      {"caf\xC3\xA9 \xE2\x82\xACx", {{ID, "caf\xC3\xA9"}, {WS, " "}, {ID, "\xE2\x82\xACx"}}},
      {"'d\xC3\xA9j\xC3\xA0 vu'", {{STR, "'d\xC3\xA9j\xC3\xA0 vu'"}}},
      {"\xC3\xA9.txt", {{STR, "\xC3\xA9.txt"}}},
      // Four-byte characters are no letters: one fallback token per byte, all positive.
      {"a\xF0\x9F\x98\x80", {{ID, "a"}, {0xF0, ""}, {0x9F, ""}, {0x98, ""}, {0x80, ""}}},
      // A lone lead byte is invalid in the shell's locale: the statement is in error at
      // that point, and the text before it is scanned.
      {"ab \xC3x", {{ID, "ab"}, {WS, " "}},
       {message(Message::InvalidCharacter, "\\xC3")}},
      {"\xE2\x82", {}, {message(Message::InvalidCharacter, "\\xE2\\x82")}},
      {"ok\xFF;", {{ID, "ok"}}, {message(Message::InvalidCharacter, "\\xFF")}},
      // Surrogate code points are not valid UTF-8 either.
      {"\xED\xA0\x80", {}, {message(Message::InvalidCharacter, "\\xED\\xA0\\x80")}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(scan(c.text), c.tokens) << c.text;
    EXPECT_EQ(messages(), c.messages) << c.text;
    EXPECT_EQ(record_.kind, c.messages.empty() ? Kind::None : Kind::Error) << c.text;
    // Text after an invalid sequence is not scanned, but echoed all the same.
    EXPECT_EQ(std::string(record_.echo_text), c.messages.empty() ? echo_of(c.tokens) : c.text);
  }
  scan("echo caf\xC3\xA9 'x';");
  EXPECT_EQ(std::string(record_.echo_text), "echo caf\xC3\xA9 'x';");
}

// In a single-byte locale every byte is a character: texts are converted to UTF-8 to
// be scanned, and the token texts come back in the shell's locale.
TEST_F(ScannerTest, Latin1Texts) {
  USE_LOCALE_OR_SKIP(kLatin1Locale);
  EXPECT_EQ(ratio_, 2);
  const std::vector<ScanCase> cases = {
      {"caf\xE9 \xC3x", {{ID, "caf\xE9"}, {WS, " "}, {ID, "\xC3x"}}},
      {"'d\xE9j\xE0' \"Jos\xE9 M\"", {{STR, "'d\xE9j\xE0'"}, {WS, " "}, {STR, "\"Jos\xE9 M\""}}},
      {"\xE9.txt", {{STR, "\xE9.txt"}}},
      // Characters that UTF-8 encodes in two bytes but that are no letters there.
      {"\xA9\xBF", {{ID, "\xA9\xBF"}}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(scan(c.text), c.tokens) << c.text;
    EXPECT_EQ(std::string(record_.echo_text), c.text);
    EXPECT_TRUE(messages().empty());
  }
}

// In GBK a trail byte may be 0x5C, the backslash: scanning the UTF-8 form keeps it
// from escaping the closing quote.
TEST_F(ScannerTest, GbkTrailByteIsNoBackslash) {
  USE_LOCALE_OR_SKIP(kGbkLocale);
  EXPECT_EQ(scan("'\x81\x5C' x"), (std::vector<Token>{{STR, "'\x81\x5C'"}, {WS, " "}, {ID, "x"}}));
  EXPECT_EQ(scan("\x81\x5C\xC4\xE3"), (std::vector<Token>{{ID, "\x81\x5C\xC4\xE3"}}));
}

// After the end of input the scanner keeps answering 0 until the next statement.
TEST_F(ScannerTest, EndOfInputRepeatsAndNextStatementStartsClean) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  scanner_begin_statement("abc de");
  EXPECT_EQ(yylex(), ID);
  scanner_begin_statement("x;");  // a statement left half-read is dropped
  EXPECT_EQ(yylex(), ID);
  EXPECT_EQ(std::string(view(yylval)), "x");
  EXPECT_EQ(yylex(), ';');
  EXPECT_EQ(yylex(), 0);
  EXPECT_EQ(yylex(), 0);
  EXPECT_EQ(scan("y"), (std::vector<Token>{{ID, "y"}}));
}

// A password scanned in one statement is gone from the scan buffer and the conversion
// scratch once the next statement begins.
TEST_F(ScannerTest, NextStatementWipesThePreviousText) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  scan("login joe identified by 'S3cret-Pw' on h;");
  scanner_begin_statement("x;");
  const ScannerState& s = g_scanner;
  std::string_view buffer(s.buffer->yy_ch_buf, static_cast<std::size_t>(s.buffer->yy_buf_size) + 2);
  std::string_view scratch(s.scratch.data(), s.scratch.size());
  EXPECT_EQ(buffer.find("cret-Pw"), std::string_view::npos);
  EXPECT_EQ(buffer.find("joe"), std::string_view::npos);
  EXPECT_EQ(scratch.find("cret-Pw"), std::string_view::npos);
}

// The buffer follows a grown statement size without losing the ability to scan.
TEST_F(ScannerTest, ResizedBufferScans) {
  USE_LOCALE_OR_SKIP(kUtf8Locale);
  scanner_resize_buffer(200000);
  EXPECT_EQ(scan("a b"), (std::vector<Token>{{ID, "a"}, {WS, " "}, {ID, "b"}}));
  scanner_release();
  // A tiny size still gives a buffer that grows.
  scanner_create_buffer(1, sink_);
  std::string word(1000, 'w');
  EXPECT_EQ(scan(word), (std::vector<Token>{{ID, word}}));
}

}  // namespace
}  // namespace tsh
