// Script checker: the line each finding names (comments, line breaks inside statements,
// CR LF, the size limit and what follows it, the end of the input), variables defined as
// the shell defines them along the way, and the statements that end the walk.
#include "check/checker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "check/localization.h"

namespace tsh::check {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // name -> content; t.tsh is checked

// One table row: `files` are written into the test directory, `args` become $1..$n of t.tsh, and
// `expected` is the whole report in order, so a missing, extra or reordered finding fails the row.
struct Case {
  const char* what;
  Files files;
  std::vector<std::string> args;
  std::vector<std::string> expected;  // the report, one finding a line
};

// The finding for an undefined variable, e.g. missing(5, "u") is "t.tsh:5: Variable doesn't exist
// - $u"; `script` names a nested script instead.
std::string missing(int line, const std::string& name, const std::string& script = "t.tsh") {
  return script + ":" + std::to_string(line) + ": Variable doesn't exist - $" + name;
}

// Each test in a directory of its own, which is the current directory: script
// statements name files relative to it.
class CheckerTest : public ::testing::Test {
 protected:
  // LC_ALL is set before localization opens, so the shell's locale does not depend on the
  // machine's environment; the handle is opened once and every test reuses it.
  static void SetUpTestSuite() {
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_TRUE(start_localization(::testing::TempDir(), locale_));
  }
  void SetUp() override {
    home_ = fs::current_path();
    // The process id keeps test processes that run at once out of each other's directories, and
    // the removal clears anything left by an earlier run.
    dir_ = fs::path(::testing::TempDir()) / ("checker_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  // Files are written in binary so that CR LF and bytes that are not UTF-8 reach the checker
  // unchanged. They are removed afterwards so the next row starts without them. A script that
  // failed to open would give an empty report, the same as a clean one, so `opened` is checked as
  // well.
  std::vector<std::string> check(const Files& files, const std::vector<std::string>& args = {}) {
    for (const auto& [name, content] : files) std::ofstream(name, std::ios::binary) << content;
    CheckResult result = check_script("t.tsh", args, locale_);
    EXPECT_TRUE(result.opened);
    std::vector<std::string> report;
    for (const Finding& finding : result.findings) report.push_back(format_finding(finding));
    for (const auto& entry : files) fs::remove(entry.first);
    return report;
  }
  void check_table(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(check(c.files, c.args), c.expected) << c.what;
  }

  static inline GCLocale locale_ = 0;
  fs::path home_;
  fs::path dir_;
};

// A statement of `lines` lines ("x" each) that passes the 81920-byte limit.
std::string over_long(int lines) {
  // "echo " plus two bytes a line: over_long(45000) is 5 + 2 × 45000 = 90005 bytes. With no ';'
  // the statement runs on to whatever the caller appends.
  std::string text = "echo ";
  for (int i = 0; i < lines; ++i) text += "x\n";
  return text;
}

TEST_F(CheckerTest, FindingsNameTheLineOnWhichTheStatementStarts) {
  const std::string too_long = "Statement exceeds maximum possible size";
  // The limit is reached by the '/' whose look-ahead is the line break after it.
  const std::string slash_at_limit = "echo " + std::string(81914, 'x') + "/\n;\n";
  check_table({
      {"comments and blank lines before, a comment of two lines inside",
       {{"t.tsh", "echo a;\n\n/* one\n two; */\n  echo\n /* x\n y */ $u;\n"}},
       {},
       {missing(5, "u")}},
      {"second statement of a line", {{"t.tsh", "echo a; echo $u;\n"}}, {}, {missing(1, "u")}},
      {"CR LF line ends", {{"t.tsh", "echo a;\r\n\r\necho\r\n$u;\r\n"}}, {}, {missing(3, "u")}},
      {"end of file inside quotes",
       {{"t.tsh", "echo a;\necho 'never\nclosed\n"}},
       {},
       {"t.tsh:2: End of File breaks the statement"}},
      {"statements after an over-long one",
       {{"t.tsh", "echo a;\n" + over_long(45000) + ";\n\n/* c\n*/ ; echo $u;\n"}},
       {},
       {"t.tsh:2: " + too_long, "t.tsh:45005: Parse error near ;", missing(45005, "u")}},
      {"a line break taken as look-ahead at the limit",
       {{"t.tsh", "\n" + slash_at_limit + "echo $u;\n"}},
       {},
       {"t.tsh:2: " + too_long, missing(4, "u")}},
      {"an over-long statement that the end of the file breaks",
       {{"t.tsh", "echo a;\n" + over_long(45000)}},
       {},
       {"t.tsh:2: " + too_long, "t.tsh:2: End of File breaks the statement"}},
  });
}

// The shell drops everything after a "/*" that nothing closes and ends the script as if
// it were done; the report names the line of the "/*".
TEST_F(CheckerTest, CommentsThatNothingClosesAreReported) {
  const std::string not_closed = ": comment not closed: the rest of the script is never run";
  check_table({
      {"between statements",
       {{"t.tsh", "echo a;\n\n  /* never\nclosed; echo $u;\n"}},
       {},
       {"t.tsh:3" + not_closed}},
      {"\"/*/\" opens a comment and does not close it",
       {{"t.tsh", "echo a; /*/ echo $u;\n*\n"}},
       {},
       {"t.tsh:1" + not_closed}},
      {"inside a statement: the statement is broken too",
       {{"t.tsh", "echo a\nb /* c\n;\n"}},
       {},
       {"t.tsh:1: End of File breaks the statement", "t.tsh:2" + not_closed}},
      {"in a nested script, whose caller goes on",
       {{"t.tsh", "tsh sub.tsh;\necho $u;\n"}, {"sub.tsh", "echo a;\n/* c */ /* open\n"}},
       {},
       {"sub.tsh:2" + not_closed, missing(2, "u")}},
      {"closed at the very end", {{"t.tsh", "echo a;\n/* c\n*/"}}, {}, {}},
  });
}

// The report is UTF-8 whatever the script holds: bytes that are not UTF-8 and control
// bytes are written as \xNN, well-formed UTF-8 characters as they are.
TEST_F(CheckerTest, ReportsAreUtf8) {
  // The expected texts hold a literal backslash and "x". The well-formed two-byte name is expected
  // as the same raw bytes.
  check_table({
      {"a bad name that is no character",
       {{"t.tsh", "echo $\xE9t\xE9;\n"}},
       {},
       {"t.tsh:1: Bad Variable Name - $\\xE9"}},
      {"a bad name that is a whole character",
       {{"t.tsh", "echo $\xC3\x97;\n"}},
       {},
       {"t.tsh:1: Bad Variable Name - $\xC3\x97"}},
      {"cut, overlong and surrogate forms",
       {{"t.tsh", "echo $\xC3;\necho $\xC0\xAF;\necho $\xED\xA0\x80;\n"}},
       {},
       {"t.tsh:1: Bad Variable Name - $\\xC3", "t.tsh:2: Bad Variable Name - $\\xC0",
        "t.tsh:3: Bad Variable Name - $\\xED"}},
  });
  // The name of the script as given.
  std::ofstream("s\xE9.tsh") << "echo $u;\n";
  // The name given to check_script is kept in the finding and escaped only when format_finding
  // prints it. This file is written outside check(), so TearDown removes it.
  CheckResult result = check_script("s\xE9.tsh", {}, locale_);
  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(format_finding(result.findings[0]), "s\\xE9.tsh:1: Variable doesn't exist - $u");
}

TEST_F(CheckerTest, VariablesAreDefinedAsTheShellDefinesThem) {
  // Environment variables are visible to substitution; the row below spells this one in lower
  // case. It is unset at the end so later tests do not see it.
  setenv("TSH_CHECK_TEST_VARIABLE", "set", 1);
  check_table({
      {"used before and after its set statement",
       {{"t.tsh", "echo $a;\nset a = 1;\necho $a;\n"}},
       {},
       {missing(1, "a")}},
      {"each use is one finding",
       {{"t.tsh", "echo $m $m;\n"}},
       {},
       {missing(1, "m"), missing(1, "m")}},
      {"positional parameters, $0 and $?",
       {{"t.tsh", "echo $0 $1 $? $2;\n"}},
       {"one"},
       {missing(1, "2")}},
      {"environment, in any letter case",
       {{"t.tsh", "echo $tsh_check_test_variable $nope;\n"}},
       {},
       {missing(1, "nope")}},
      {"set 2 beyond the parameters makes a variable named 2",
       {{"t.tsh", "set 2 = two;\necho $2;\nset 0 = zero;\n"}},
       {"one"},
       {"t.tsh:3: Can't set the value of $0."}},
      {"a nested script has its own parameters; its variables stay",
       {{"t.tsh", "tsh sub.tsh A 'B C';\necho $1 $inner;\necho $2;\n"},
        {"sub.tsh", "echo $1 $2 $3;\nset inner = 1;\n"}},
       {"one"},
       {missing(1, "3", "sub.tsh"), missing(3, "2")}},
      {"a raised statement size is honoured",
       {{"t.tsh", "set tavl_statement size 200000;\necho " + std::string(100000, 'x') + " $u;\n"}},
       {},
       {missing(2, "u")}},
  });
  unsetenv("TSH_CHECK_TEST_VARIABLE");
}

TEST_F(CheckerTest, ExitAndFatalErrorsEndTheWalk) {
  const std::string value(1000, 'v');
  std::string hundred_uses;
  for (int i = 0; i < 100; ++i) hundred_uses += "$v";
  check_table({
      {"exit", {{"t.tsh", "exit;\necho $u;\n"}}, {}, {}},
      {"exit in a nested script",
       {{"t.tsh", "tsh e.tsh;\necho $u;\n"}, {"e.tsh", "exit 3;\n"}},
       {},
       {}},
      {"a status that does not fit is in error; the script goes on",
       {{"t.tsh", "exit 2147483648;\necho $u;\n"}},
       {},
       {"t.tsh:1: Bad Exit Status - 2147483648", missing(2, "u")}},
      {"substitution beyond the size limit",
       {{"t.tsh", "set v = " + value + ";\necho " + hundred_uses + ";\necho $u;\n"}},
       {},
       {"t.tsh:2: TSH Fatal Error: Tsh Buffer Overflow"}},
  });
}

TEST_F(CheckerTest, ScriptsThatRunThemselvesEnd) {
  check_table({
      {"one self-call: refused 64 levels down, each finding once",
       {{"t.tsh", "tsh t.tsh;\necho $u;\n"}},
       {},
       {"t.tsh:1: can't open file t.tsh: scripts nested deeper than 64 levels", missing(2, "u")}},
      {"two self-calls: the run limit",
       {{"t.tsh", "tsh t.tsh;\ntsh t.tsh;\n"}},
       {},
       {"t.tsh:1: can't open file t.tsh: scripts nested deeper than 64 levels",
        "t.tsh:2: can't open file t.tsh: scripts nested deeper than 64 levels",
        "t.tsh:1: checking stopped after 100000 nested script runs: scripts that run each "
        "other this often would not end"}},
  });
}

TEST_F(CheckerTest, SpoolFilesAreCheckedButNeverCreated) {
  // The rows cover a missing directory, a directory given as the file, a 256-byte name and a valid
  // path. Only the last passes, and the file it names must still not exist afterwards.
  fs::create_directory("dir");
  check_table({{"spool statements",
                {{"t.tsh", "spool on to no/such/x.log;\nspool on to dir;\nspool on to " +
                               std::string(256, 'n') + ";\nspool on to dir/ok.log;\n"}},
                {},
                {"t.tsh:1: Unable to open log file no/such/x.log: directory no/such does not exist",
                 "t.tsh:2: Unable to open log file dir: it is a directory",
                 "t.tsh:3: Unable to open log file " + std::string(256, 'n') +
                     ": names longer than 255 bytes are refused"}}});
  EXPECT_FALSE(fs::exists("dir/ok.log"));
}

}  // namespace
}  // namespace tsh::check
