// Tests of the variable tables through their operations: assignment, nested-script push
// and pop with the parse record's fields, and substitute_statement reading the tables.
#include "language/variables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "base/output.h"
#include "language/parse_record.h"
#include "language/settings.h"
#include "language/substitute.h"
#include "locale/qubglob.h"

namespace tsh {
namespace {

class VariablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::int32_t status = -1;
    locale_ = adGlobGetQubLocale(&status);
    ASSERT_EQ(status, 0);
  }
  void SetUp() override { variables_.init_positional_parameters("top.tsh", {"one", "two"}); }

  // The value of $n, or "<none>".
  std::string param(std::uint64_t n) const {
    const SecureText* value = variables_.find_positional(n);
    return value ? std::string(*value) : "<none>";
  }
  // The value of a named variable, or "<none>".
  std::string named(std::string_view name) const {
    const SecureText* value = variables_.find_named(name);
    return value ? std::string(*value) : "<none>";
  }
  AssignOutcome set_variable(std::string_view name, std::string_view value,
                             std::int32_t positional_count) {
    return variables_.set(name, value, positional_count);
  }
  // Makes the arguments of `tsh file a b ...;`, recorded as the grammar records them, the
  // parameters of a nested level.
  void push_script_arguments(const std::vector<std::string>& args) {
    record_.clear_texts();
    for (const std::string& arg : args) {
      record_.second_text += arg;
      record_.third_text += std::to_string(arg.size()) + " ";
    }
    variables_.push_script_arguments(static_cast<std::int32_t>(args.size()), record_.second_text,
                                     record_.third_text);
  }
  // The loop's substitution with this test's tables; "<error>" on a reference error.
  std::string substitute_statement(std::string_view statement) {
    SecureText text;
    std::string_view substituted;
    if (!tsh::substitute_statement(statement, variables_, settings_, locale_, record_, out_,
                                   text, substituted)) {
      return "<error>";
    }
    return std::string(substituted);
  }

  static inline GCLocale locale_ = 0;
  Variables variables_;
  ParseRecord record_;
  ShellSettings settings_;
  OutputChannel out_;
};

TEST_F(VariablesTest, AssignmentToZeroIsRefused) {
  for (const char* name : {"0", "00", ""}) {
    EXPECT_EQ(set_variable(name, "x", 2), AssignOutcome::RefusedZero) << name;
  }
  EXPECT_EQ(param(0), "top.tsh");
  EXPECT_EQ(variables_.named_variable_count(), 0u);
}

TEST_F(VariablesTest, DigitNamesSetParametersInRangeAndNamedVariablesBeyond) {
  EXPECT_EQ(set_variable("1", "new", 2), AssignOutcome::Stored);
  set_variable("02", "second", 2);
  set_variable("3", "three", 2);
  set_variable("99999999999", "big", 2);
  set_variable("4294967297", "wide", 2);  // 2^32 + 1 is not $1
  EXPECT_EQ(param(1), "new");
  EXPECT_EQ(param(2), "second");
  EXPECT_EQ(param(3), "<none>");
  EXPECT_EQ(named("3"), "three");
  EXPECT_EQ(named("99999999999"), "big");
  EXPECT_EQ(named("4294967297"), "wide");
  EXPECT_EQ(named("1"), "<none>");
  EXPECT_EQ(variables_.named_variable_count(), 3u);
}

TEST_F(VariablesTest, NamedVariablesAreCreatedOnceAndUpdated) {
  // 12 entries cross the table's first two growth points (5 and 10).
  for (int i = 0; i < 12; ++i)
    set_variable("v" + std::to_string(i), "first" + std::to_string(i), 0);
  for (int i : {4, 5, 9, 10}) set_variable("v" + std::to_string(i), "again" + std::to_string(i), 0);
  set_variable("V1", "upper", 0);  // letter case counts
  EXPECT_EQ(variables_.named_variable_count(), 13u);
  for (int i = 0; i < 12; ++i) {
    bool updated = i == 4 || i == 5 || i == 9 || i == 10;
    EXPECT_EQ(named("v" + std::to_string(i)), (updated ? "again" : "first") + std::to_string(i));
  }
  EXPECT_EQ(named("V1"), "upper");
  EXPECT_EQ(named("v1"), "first1");
}

TEST_F(VariablesTest, MoreThan65535NamedVariables) {
  constexpr int kCount = 70000;
  for (int i = 0; i < kCount; ++i) set_variable("n" + std::to_string(i), std::to_string(i), 0);
  set_variable("n65537", "updated", 0);
  EXPECT_EQ(variables_.named_variable_count(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(named("n0"), "0");
  EXPECT_EQ(named("n65535"), "65535");
  EXPECT_EQ(named("n65536"), "65536");
  EXPECT_EQ(named("n65537"), "updated");
  EXPECT_EQ(named("n69999"), "69999");
}

TEST_F(VariablesTest, NestedScriptsStackTheirParameters) {
  push_script_arguments({"alpha", "", "b c"});
  EXPECT_EQ(variables_.positional_base(), 3u);
  EXPECT_EQ(variables_.positional_entry_count(), 6u);
  EXPECT_EQ(param(0), "top.tsh");
  EXPECT_EQ(param(1), "alpha");
  EXPECT_EQ(param(2), "");
  EXPECT_EQ(param(3), "b c");
  EXPECT_EQ(param(4), "<none>");
  set_variable("1", "changed", 3);

  push_script_arguments({});  // a script started without arguments has no parameters
  EXPECT_EQ(param(1), "<none>");
  EXPECT_EQ(param(0), "top.tsh");
  set_variable("1", "named one", 0);
  EXPECT_EQ(named("1"), "named one");

  variables_.pop_script_arguments(3);
  EXPECT_EQ(param(1), "changed");
  EXPECT_EQ(param(3), "b c");
  variables_.pop_script_arguments(2);
  EXPECT_EQ(variables_.positional_base(), 1u);
  EXPECT_EQ(variables_.positional_entry_count(), 3u);
  EXPECT_EQ(param(1), "one");
  EXPECT_EQ(param(2), "two");
  EXPECT_EQ(param(3), "<none>");
  EXPECT_EQ(named("1"), "named one");  // named variables outlive the script that set them
}

TEST_F(VariablesTest, EnvironmentNamesMatchInAnyCase) {
  setenv("TSH_VARIABLES_TEST", "env value", 1);
  for (const char* name : {"TSH_VARIABLES_TEST", "tsh_variables_test", "Tsh_Variables_Test"}) {
    const char* value = find_environment_variable(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_STREQ(value, "env value");
  }
  EXPECT_EQ(find_environment_variable("TSH_VARIABLES_TES"), nullptr);
  EXPECT_EQ(find_environment_variable("TSH_VARIABLES_TEST="), nullptr);
  unsetenv("TSH_VARIABLES_TEST");
}

TEST_F(VariablesTest, SubstituteStatementReadsTheTables) {
  setenv("TSH_VARIABLES_TEST", "env", 1);
  set_variable("x", "val", 2);
  settings_.last_status = 7;
  EXPECT_EQ(substitute_statement("echo $x $1 $? $tsh_variables_test $0;"),
            "echo val one 7 env top.tsh;");
  unsetenv("TSH_VARIABLES_TEST");

  // Inside a nested script $1 is its own argument and $0 the start-up name.
  push_script_arguments({"inner"});
  EXPECT_EQ(substitute_statement("echo $1 $00;"), "echo inner top.tsh;");
  variables_.pop_script_arguments(2);
  EXPECT_EQ(substitute_statement("echo $1;"), "echo one;");

  // A number beyond the parameters is an error until a variable of that name exists.
  EXPECT_EQ(substitute_statement("echo $3 $4;"), "<error>");
  EXPECT_EQ(record_.kind, Kind::Error);
  ASSERT_EQ(record_.messages.count(), 2u);
  EXPECT_EQ(std::string_view(record_.messages.lines()[0]),
            "zozera error: Variable doesn't exist - $3\n");
  EXPECT_EQ(std::string_view(record_.messages.lines()[1]),
            "zozera error: Variable doesn't exist - $4\n");
  set_variable("3", "x", 2);
  EXPECT_EQ(substitute_statement("echo $3;"), "echo x;");
}

TEST_F(VariablesTest, OverflowAndUnbalancedQuotesEndTheShell) {
  set_variable("x", "val", 2);
  settings_.max_statement_size = 16;
  // The fatal exit prints on standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        substitute_statement("echo $x $x $x;");  // "echo val val val;" is 17 bytes
      },
      testing::ExitedWithCode(1), "TSH Fatal Error: Tsh Buffer Overflow");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        substitute_statement("echo 'a;");
      },
      testing::ExitedWithCode(1), "TSH Fatal Error: Bad buffer - internal mishandle");
  settings_.max_statement_size = 17;
  EXPECT_EQ(substitute_statement("echo $x $x $x;"), "echo val val val;");
}

}  // namespace
}  // namespace tsh
