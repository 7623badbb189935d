// Statement history: the lines of a statement make one entry; a login, a password or an
// ignored text keeps the whole entry out; Ctrl-C drops it; the edited input tells the
// history of typed lines but not of login answers, and shows no continuation prompt for
// the lines of a recalled statement.
#include "driver/statement_history.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "driver/input_stream.h"
#include "driver/reader.h"
#include "driver/shell_context.h"

namespace tsh {
namespace {

// An editor that types the given lines and records prompts and recalled entries.
class ScriptedEditor final : public LineEditor {
 public:
  std::deque<std::pair<LineRead, std::string>> lines;
  std::vector<std::string> prompts;
  std::vector<std::string> recalled;

  LineRead read_line(const std::string& prompt, SecureText& line) override {
    prompts.push_back(prompt);
    wipe(line);
    if (lines.empty()) return LineRead::End;
    auto [read, text] = lines.front();
    lines.pop_front();
    line.assign(text);
    return read;
  }
  void recall_add(std::string_view entry) override { recalled.emplace_back(entry); }
  void restore_terminal() override {}
};

// One statement as the loop reports it.
struct Statement {
  Kind kind;
  std::string text;  // as typed and after substitution
  bool line_done;
};

struct Step {
  std::string line;                  // a typed line, or none
  std::vector<Statement> statements;  // then the statements read from it
  bool interrupted = false;           // or Ctrl-C
};

TEST(StatementHistoryTest, EntriesAndWhatIsNeverKept) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> kept;
  };
  const Kind kTavl = Kind::Tavl;
  const Case cases[] = {
      {"a statement of two lines is one entry",
       {{"select", {}}, {"  1;", {{kTavl, "select\n  1;", true}}}},
       {"select\n  1;"}},
      {"blank lines before a statement are dropped",
       {{"", {}}, {"  ", {}}, {"echo 'x';", {{Kind::Echo, "echo 'x';", true}}}},
       {"echo 'x';"}},
      {"a login statement, and any line that holds one",
       {{"login admin pw on h;", {{Kind::Login, "login admin pw on h;", true}}},
        {"echo 'a'; login admin pw;",
         {{Kind::Echo, "echo 'a';", false}, {Kind::Login, "login admin pw;", true}}},
        {"echo 'b';", {{Kind::Echo, "echo 'b';", true}}}},
       {"echo 'b';"}},
      {"a password or identified by, in any case and spacing",
       {{"create user u IDENTIFIED", {}},
        {"  by 'x';", {{kTavl, "create user u IDENTIFIED\n  by 'x';", true}}},
        {"alter user u set Password 'y';", {{kTavl, "alter user u set Password 'y';", true}}},
        {"display user;", {{kTavl, "display user;", true}}}},
       {"display user;"}},
      {"an ignored pattern",
       {{"drop user u;", {{kTavl, "drop user u;", true}}},
        {"display user;", {{kTavl, "display user;", true}}}},
       {"display user;"}},
      {"Ctrl-C drops what was typed; the same entry twice is kept once",
       {{"echo 'open", {}},
        {"", {}, true},
        {"echo 'x';", {{Kind::Echo, "echo 'x';", true}}},
        {"echo 'x';", {{Kind::Echo, "echo 'x';", true}}}},
       {"echo 'x';"}},
  };
  for (const Case& c : cases) {
    HistoryStore store(HistorySettings{"", 1000, {"drop user*"}}, nullptr);
    ScriptedEditor editor;
    StatementHistory history(store, editor);
    for (const Step& step : c.steps) {
      if (step.interrupted) {
        history.line_discarded();
        continue;
      }
      history.line_typed(step.line);
      for (const Statement& s : step.statements) {
        history.statement_read(s.kind, s.text, s.text, s.line_done);
      }
    }
    EXPECT_EQ(store.entries(), c.kept) << c.what;
    EXPECT_EQ(editor.recalled, c.kept) << c.what;
  }
}

TEST(StatementHistoryTest, SubstitutedPasswordIsCaught) {
  HistoryStore store(HistorySettings{"", 1000, {}}, nullptr);
  ScriptedEditor editor;
  StatementHistory history(store, editor);
  history.line_typed("alter user u set $what 'y';");
  history.statement_read(Kind::Tavl, "alter user u set $what 'y';",
                         "alter user u set password 'y';", true);
  EXPECT_TRUE(store.entries().empty());
}

// The statement reader on the edited input, as the interactive loop runs it.
class EditedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.reader = ReaderState{};
    context_.output.hold_unfinished_console_line();
  }
  ReadOutcome read(SecureText& statement) {
    std::int32_t line = 1;
    return read_statement(context_, statement, *input, line, false).outcome;
  }

  ShellContext context_;

  // Records the lines the input reports as typed.
  struct Lines final : TypedLines {
    std::vector<std::string> typed;
    void line_typed(std::string_view line) override { typed.emplace_back(line); }
  } lines;
  ScriptedEditor editor;
  std::unique_ptr<InputStream> input = InputStream::edited(editor, lines, context_.output);
};

TEST_F(EditedInputTest, RecalledStatementOfSeveralLinesShowsNoContinuationPrompt) {
  editor.lines = {{LineRead::Line, "echo 'a\nb'; echo 'c';"}};
  ::testing::internal::CaptureStdout();
  context_.output.say("TAVL> ");
  SecureText statement;
  ASSERT_EQ(read(statement), ReadOutcome::Statement);
  EXPECT_EQ(std::string(statement), "echo 'a\nb';");
  EXPECT_FALSE(input->edited_line_done());  // another statement follows on the line
  SecureText second;
  ASSERT_EQ(read(second), ReadOutcome::Statement);
  EXPECT_TRUE(input->edited_line_done());
  context_.output.flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // the editor showed the prompt
  EXPECT_EQ(editor.prompts, std::vector<std::string>{"TAVL> "});
  EXPECT_EQ(lines.typed, std::vector<std::string>{"echo 'a\nb'; echo 'c';"});
}

TEST_F(EditedInputTest, CtrlCDropsTheStatementAndItsOpenQuote) {
  editor.lines = {{LineRead::Line, "echo 'open"}, {LineRead::Interrupted, ""},
                  {LineRead::Line, "echo 'x';"}};
  ::testing::internal::CaptureStdout();
  SecureText statement;
  EXPECT_EQ(read(statement), ReadOutcome::Interrupted);
  EXPECT_TRUE(statement.empty());
  EXPECT_FALSE(context_.reader.in_single_quotes);
  ASSERT_EQ(read(statement), ReadOutcome::Statement);
  EXPECT_EQ(std::string(statement), "echo 'x';");
  context_.output.flush();
  ::testing::internal::GetCapturedStdout();
  // The second line was asked for behind the continuation prompt.
  ASSERT_GE(editor.prompts.size(), 2u);
  EXPECT_EQ(editor.prompts[1], "   2> ");
}

TEST_F(EditedInputTest, LoginAnswersAreNeverTypedLines) {
  editor.lines = {{LineRead::Line, "admin"}, {LineRead::Line, "echo 'x';"}};
  {
    InputStream::PrivateAnswers answers(*input);
    while (input->get() != '\n') {
    }
  }
  SecureText statement;
  ASSERT_EQ(read(statement), ReadOutcome::Statement);
  EXPECT_EQ(lines.typed, std::vector<std::string>{"echo 'x';"});
}

}  // namespace
}  // namespace tsh
