// Statement reader: statements, quotes, comments, line breaks, the size limit and the
// end of input, read from a script (non-interactive) and typed at the console.
#include "driver/reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/shell_context.h"

namespace tsh {
namespace {

// One call of read_statement as the test sees it.
struct Read {
  int status;
  std::string statement;
  bool at_end;
  std::string message;  // the parse record's message line, if any
};

// A file name of this test process alone: ctest runs the tests of this file in
// parallel processes.
std::string unique_path(const char* what) {
  return ::testing::TempDir() + "reader_" + what + "_" + std::to_string(getpid());
}

// The reader's outcome as a number: the statement's length, -1 in error, 0 for nothing.
int numeric_status(const ReadResult& r, const SecureText& statement) {
  switch (r.outcome) {
    case ReadOutcome::Statement:
      return static_cast<int>(statement.size());
    case ReadOutcome::Error:
      return -1;
    case ReadOutcome::Nothing:
      return 0;
    case ReadOutcome::Interrupted:
      return -3;
  }
  return -2;
}

// Reads statements from `text` until the reader reports that nothing was found.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.reader = ReaderState{};
    context_.settings.max_statement_size = kDefaultStatementSize;
  }
  void TearDown() override { context_.settings.max_statement_size = kDefaultStatementSize; }

  ShellContext context_;

  std::vector<Read> read_all(const std::string& text, bool non_interactive = true) {
    std::string path = unique_path("input");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    auto input = InputStream::open_file(path, context_.output);
    std::vector<Read> reads;
    std::int32_t line = 1;
    for (int guard = 0; guard < 100; ++guard) {
      SecureText statement;
      context_.parse.messages.clear();
      context_.parse.kind = Kind::None;
      ReadResult r = read_statement(context_, statement, *input, line, non_interactive);
      line = 1;
      std::string message =
          context_.parse.messages.count() ? std::string(context_.parse.messages.lines()[0]) : "";
      reads.push_back({numeric_status(r, statement), std::string(statement), r.at_end, message});
      if (r.at_end) break;
    }
    return reads;
  }
};

const std::string kTooLong = "zozera error: Statement exceeds maximum possible size\n";
const std::string kBroken = "zozera error: End of File breaks the statement\n";

TEST_F(ReaderTest, ScriptStatements) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<Read> expected;
  };
  const std::vector<Case> cases = {
      {"one line", "display user all;\n", {{17, "display user all;", false, ""}, {0, "", true, ""}}},
      {"leading blanks dropped, inner kept", " \t echo  a\t;\n",
       {{9, "echo  a\t;", false, ""}, {0, "", true, ""}}},
      {"comment between words, even with ;", "a /* x; y */ b;\n",
       {{5, "a  b;", false, ""}, {0, "", true, ""}}},
      {"line breaks kept", "display\nuser;", {{13, "display\nuser;", false, ""}, {0, "", true, ""}}},
      {"semicolon in single quotes", "echo 'a;b';", {{11, "echo 'a;b';", false, ""}, {0, "", true, ""}}},
      {"escaped quote in single quotes", "echo 'it\\'s;';",
       {{14, "echo 'it\\'s;';", false, ""}, {0, "", true, ""}}},
      {"semicolon in double quotes", "echo \"a;b\";",
       {{11, "echo \"a;b\";", false, ""}, {0, "", true, ""}}},
      {"backslash outside quotes is ordinary", "echo \\';';",
       {{10, "echo \\';';", false, ""}, {0, "", true, ""}}},
      {"empty lines and comment lines skipped", "a;\n\n  \n/* c */\n\nb;\n",
       {{2, "a;", false, ""}, {2, "b;", false, ""}, {0, "", true, ""}}},
      {"slash that opens nothing", "a/b;", {{4, "a/b;", false, ""}, {0, "", true, ""}}},
      {"star inside a comment", "a /* ** */;", {{3, "a ;", false, ""}, {0, "", true, ""}}},
      {"unterminated statement", "echo a", {{-1, "echo a", true, kBroken}}},
      {"unterminated comment counts as nothing", "a;\n/* open", {{2, "a;", false, ""}, {0, "", true, ""}}},
      {"unterminated quote", "echo 'a;\n", {{-1, "echo 'a;\n", true, kBroken}}},
      {"byte 255 is ordinary", "a\xff;", {{3, "a\xff;", false, ""}, {0, "", true, ""}}},
      {"NUL byte is ordinary", std::string("a\0b;", 4),
       {{4, std::string("a\0b;", 4), false, ""}, {0, "", true, ""}}},
      // Statements that a script's reader takes whole, and the bytes that stop that.
      {"two statements on one line", "a;b;\n",
       {{2, "a;", false, ""}, {2, "b;", false, ""}, {0, "", true, ""}}},
      {"backslash in double quotes is ordinary", "echo \"a\\\";\n",
       {{10, "echo \"a\\\";", false, ""}, {0, "", true, ""}}},
      {"double quote inside single quotes", "echo 'a\"b';c;",
       {{11, "echo 'a\"b';", false, ""}, {2, "c;", false, ""}, {0, "", true, ""}}},
      {"line break inside quotes", "echo 'a\nb';",
       {{11, "echo 'a\nb';", false, ""}, {0, "", true, ""}}},
      {"CRLF line ends", "a;\r\nb;\r\n",
       {{2, "a;", false, ""}, {2, "b;", false, ""}, {0, "", true, ""}}},
      {"lone carriage return inside a statement", "a\rb;",
       {{4, "a\rb;", false, ""}, {0, "", true, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.reader = ReaderState{};
    std::vector<Read> got = read_all(c.input);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].status, c.expected[i].status) << i;
      EXPECT_EQ(got[i].statement, c.expected[i].statement) << i;
      EXPECT_EQ(got[i].at_end, c.expected[i].at_end) << i;
      EXPECT_EQ(got[i].message, c.expected[i].message) << i;
    }
  }
}

// `plain` may only be said of a statement that substitution copies as it is.
TEST_F(ReaderTest, PlainOnlyWithoutDollarOrBackslash) {
  const std::pair<const char*, bool> cases[] = {
      {"echo 'x';", true},          {"display user all;", true},
      {"echo $x;", false},          {"echo '$x';", false},
      {"echo \"a\\b\";", false},  {"echo a\\b;", false},
      {"a/b;", false},  // read step by step: nothing is said
  };
  for (const auto& [text, plain] : cases) {
    SCOPED_TRACE(text);
    std::string path = unique_path("plain");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The first statement fills the buffer; the second is then read from it.
    std::fprintf(file, "first;\n%s", text);
    std::fclose(file);
    auto input = InputStream::open_file(path, context_.output);
    context_.reader = ReaderState{};
    for (const char* expected : {"first;", text}) {
      SecureText statement;
      std::int32_t line = 1;
      ReadResult r = read_statement(context_, statement, *input, line, true);
      EXPECT_EQ(std::string(statement), expected);
      if (expected == text) {
        EXPECT_EQ(r.plain, plain);
      }
    }
  }
}

TEST_F(ReaderTest, SizeLimitAcceptsExactlyTheLimitAndSkipsTheRest) {
  context_.settings.max_statement_size = 10;
  std::vector<Read> got = read_all("123456789;12345678901;next;");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].status, 10);
  EXPECT_EQ(got[1].status, -1);
  EXPECT_EQ(got[1].statement, "1234567890");
  EXPECT_EQ(got[1].message, kTooLong);
  EXPECT_EQ(got[2].status, 5);  // "1;" discarded, then "next;"
  EXPECT_EQ(got[2].statement, "next;");
  EXPECT_EQ(got[3].status, 0);
}

// The same limit for statements taken whole from a filled buffer (all but the first):
// nine bytes before the ';' fit a limit of 10, ten do not.
TEST_F(ReaderTest, SizeLimitHoldsForStatementsTakenWhole) {
  context_.settings.max_statement_size = 10;
  std::vector<Read> got = read_all("a;\n123456789;\n'2345678';\n1234567890;\nnext;\n");
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1].statement, "123456789;");
  EXPECT_EQ(got[2].statement, "'2345678';");
  EXPECT_EQ(got[3].status, -1);
  EXPECT_EQ(got[3].statement, "1234567890");
  EXPECT_EQ(got[3].message, kTooLong);
  EXPECT_EQ(got[4].statement, "next;");
  EXPECT_EQ(got[5].status, 0);
}

TEST_F(ReaderTest, SkippingFollowsQuotesAcrossPieces) {
  context_.settings.max_statement_size = 4;
  // The ';' inside the quotes of the discarded text does not end it.
  std::vector<Read> got = read_all("abcd 'x;y' z;ok;");
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].status, -1);
  EXPECT_EQ(got[1].statement, "ok;");
}

TEST_F(ReaderTest, InteractivePromptsAndSpoolEcho) {
  std::string spool = unique_path("spool");
  context_.output.spool_open(spool);
  ::testing::internal::CaptureStdout();
  std::vector<Read> got = read_all("\nfirst\nsecond;\nnext;\n", false);
  context_.output.flush();
  std::string console = ::testing::internal::GetCapturedStdout();
  context_.output.spool_close();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].statement, "first\nsecond;");
  EXPECT_EQ(got[1].statement, "next;");
  // Enter at a fresh prompt, then the continuation prompt for line 2; the line feed
  // after each semicolon is swallowed.
  EXPECT_EQ(console, "\nTAVL>    2> ");
  std::FILE* file = std::fopen(spool.c_str(), "r");
  char text[256] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(text, n), "\nTAVL> first\n   2> second;next;");
}

}  // namespace
}  // namespace tsh
