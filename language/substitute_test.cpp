// Tests of the three substitution passes against a map-backed variable source, in the
// C.UTF-8 locale: outputs, error lines in order, and the overflow and quote outcomes.
#include "language/substitute.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "locale/qubglob.h"

namespace tsh {
namespace {

using namespace std::string_view_literals;

std::string bad_name(const std::string& argument) {
  return "zozera error: Bad Variable Name - $" + argument + "\n";
}
std::string missing(const std::string& argument) {
  return "zozera error: Variable doesn't exist - $" + argument + "\n";
}

// Named variables, an environment whose names match in any letter case, the positional
// parameters of a script started as `script.tsh abc`, and the status 2.
class FakeVariables : public VariableSource {
 public:
  std::map<std::string, std::string, std::less<>> named_values{
      {"x", "X"},          {"y", "why"},
      {"_u", "under"},     {"a b", "spaced"},
      {"2", "two-named"},  {"99999999999", "big"},
      {"shadow", "named"}, {"long", std::string(20, 'L')}};
  std::map<std::string, std::string, std::less<>> environment_values{{"HOME", "/home/u"},
                                                                     {"SHADOW", "env"}};
  std::vector<std::string> args{"script.tsh", "abc"};
  std::int32_t status = 2;

  std::optional<std::string_view> named(std::string_view name) const override {
    auto found = named_values.find(name);
    return found == named_values.end() ? std::nullopt
                                       : std::optional<std::string_view>(found->second);
  }
  std::optional<std::string_view> environment(std::string_view name) const override {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto found = environment_values.find(upper);
    return found == environment_values.end() ? std::nullopt
                                             : std::optional<std::string_view>(found->second);
  }
  std::optional<std::string_view> positional(std::uint64_t n) const override {
    return n < args.size() ? std::optional<std::string_view>(args[n]) : std::nullopt;
  }
  std::int32_t last_status() const override { return status; }
};

class SubstituteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::int32_t status = -1;
    locale_ = adGlobGetQubLocale(&status);
    ASSERT_EQ(status, 0);
  }

  Substitution run(std::string_view statement, std::size_t limit = 81920) {
    messages_.clear();
    return substitute(statement, variables_, locale_, limit, messages_);
  }
  std::vector<std::string> message_lines() const {
    return {messages_.lines().begin(), messages_.lines().end()};
  }

  static inline GCLocale locale_ = 0;
  FakeVariables variables_;
  StringList messages_;
};

struct Case {
  std::string_view input;
  std::string_view output;            // expected text when there are no messages
  std::vector<std::string> messages;  // expected error lines, in order
};

TEST_F(SubstituteTest, ReplacesReferencesOrReportsThemInOrder) {
  const Case cases[] = {
      {"echo hello;", "echo hello;", {}},
      {"", ";", {}},
      // Named variables, their boundaries and joins.
      {"echo $x;", "echo X;", {}},
      {"echo $x.txt;", "echo X.txt;", {}},
      {"echo $(x)y;", "echo Xy;", {}},
      {"echo $x$y;", "echo Xwhy;", {}},
      {"echo $_u-$(a b);", "echo under-spaced;", {}},
      {"echo $(x)a)b;", "echo Xb;", {}},  // name to the first ')', rest after the last
      // Environment: after the named table, letter case ignored.
      {"echo $HOME $home $(hOmE);", "echo /home/u /home/u /home/u;", {}},
      {"echo $shadow $SHADOW;", "echo named env;", {}},
      // Status and positional parameters.
      {"echo $?x;", "echo 2x;", {}},
      {"echo $0 $00 $1 $(1)z $01;", "echo script.tsh script.tsh abc abcz abc;", {}},
      {"echo $2;", "echo two-named;", {}},      // beyond the parameters: the named table
      {"echo $99999999999;", "echo big;", {}},  // too big for 32 bits, still a name
      {"echo $3;", {}, {missing("3")}},
      {"echo $(3);", {}, {missing("3")}},
      {"echo $4294967297;", {}, {missing("4294967297")}},  // 2^32 + 1 is not $1
      {"echo $123456789012345678901234567890;", {}, {missing("123456789012345678901234567890")}},
      // Quotes: nothing inside single quotes changes; double quotes are substituted.
      {"echo '$x \\$y \\' $(';", "echo '$x \\$y \\' $(';", {}},
      {"echo \"$x 'q' $y\";", "echo \"X 'q' why\";", {}},
      {"echo \"it's\" $x;", "echo \"it's\" X;", {}},
      {"echo 'a\\\\'$x;", "echo 'a\\\\'X;", {}},
      // Backslashes: the next byte is literal, the backslash goes, in and out of double quotes.
      {"echo \\$HOME;", "echo $HOME;", {}},
      {"echo \"a\\$x\";", "echo \"a$x\";", {}},
      {"echo a\\\\b\\;", "echo a\\b;", {}},
      {"echo \\$\\$;", "echo $$;", {}},
      {"echo a\\'$x';", "echo a'$x';", {}},  // the quote still opens; the backslash is dropped
      {"a\0b\\$x;"sv, "a\0b$x;"sv, {}},      // backslashes after a NUL byte count too
      // Dollar signs that start no reference.
      {"echo a$;", "echo a$;", {}},
      {"echo $x$;", "echo X$;", {}},
      {"echo $ x;", {}, {bad_name(" ")}},
      {"echo $$;", {}, {bad_name("$")}},
      {"echo ${x};", {}, {bad_name("{")}},
      {"echo $\xe2\x82\xac;", {}, {bad_name("\xe2\x82\xac")}},  // a whole non-letter
      {"echo $\xc3\xa9t\xc3\xa9;", {}, {missing("")}},          // letter outside ASCII
      // Parenthesised names.
      {"echo $(x;", {}, {bad_name("(x")}},
      {"echo $(;", {}, {bad_name("(")}},
      {"echo $(1a);", {}, {bad_name("1a")}},
      {"echo $();", {}, {missing("")}},
      {"echo $nope;", {}, {missing("nope")}},
      {"echo $x_y;", {}, {missing("x_y")}},
      // A NUL byte is part of the text, not its end; control bytes in a message line
      // are shown as \xNN (tab and line feed as they are).
      {"echo $(x\0y);"sv, {}, {missing("x\\x00y")}},
      {"echo $(x\0y;"sv, {}, {bad_name("(x\\x00y")}},
      {"echo $(x)\0)z;"sv, "echo Xz;", {}},  // the last ')' lies after the NUL
      {"echo $(\0);"sv, {}, {missing("\\x00")}},
      {"echo $\x01;", {}, {bad_name("\\x01")}},
      {"echo $(\x1b[2J\x7f;", {}, {bad_name("(\\x1B[2J\\x7F")}},
      {"echo $(a\tb\nc;", {}, {bad_name("(a\tb\nc")}},
      // Every faulty reference is reported, in order, across quoted parts.
      {"echo $a $ $(b;", {}, {missing("a"), bad_name(" "), bad_name("(b")}},
      {"echo $a \"$b\" '$c' $x $d;", {}, {missing("a"), missing("b"), missing("d")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Substitution result = run(c.input);
    EXPECT_EQ(message_lines(), c.messages);
    if (c.messages.empty()) {
      EXPECT_EQ(result.outcome, SubstituteOutcome::Ok);
      EXPECT_EQ(std::string_view(result.text), std::string_view(c.output));
    } else {
      EXPECT_EQ(result.outcome, SubstituteOutcome::ReferenceError);
    }
  }
}

TEST_F(SubstituteTest, StopsOnAnUnbalancedQuote) {
  // The other kind of quote inside an open one neither closes it nor opens another.
  for (const char* input : {"echo 'abc;", "echo \"abc;", "echo 'abc\\';", "echo $x \"a;",
                            "echo \"it's;", "echo 'say \"hi;"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(run(input).outcome, SubstituteOutcome::UnbalancedQuote);
  }
}

TEST_F(SubstituteTest, NoOutputMayExceedTheLimit) {
  struct Limit {
    const char* input;
    std::size_t limit;
    SubstituteOutcome outcome;
  };
  const Limit cases[] = {
      {"abcdefghi;", 10, SubstituteOutcome::Ok},  // nine bytes and the ';'
      {"abcdefghi;", 9, SubstituteOutcome::Overflow},
      {"a $x b;", 6, SubstituteOutcome::Ok},  // "a X b;"
      {"a $x b;", 5, SubstituteOutcome::Overflow},
      {"'$x' $x;", 7, SubstituteOutcome::Ok},  // "'$x' X;"
      {"'$x' $x;", 6, SubstituteOutcome::Overflow},
      {"$long;", 20, SubstituteOutcome::Overflow},  // the value alone fills the room
      {"\"$long\";", 30, SubstituteOutcome::Ok},
  };
  for (const Limit& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(run(c.input, c.limit).outcome, c.outcome);
  }
}

// A bad name names the whole character after the '$' in every locale the shell runs in:
// the C and POSIX locales read as UTF-8, GBK by its two-byte characters; a byte that
// starts no character is named alone. Each locale is opened as the shell's locale in
// turn, then C.UTF-8 again for the other tests.
TEST_F(SubstituteTest, BadNameNamesAWholeCharacterInEveryLocale) {
  struct LocaleCase {
    const char* locale;
    std::string_view input;
    std::string named;  // what follows the '$' in the message
  };
  const LocaleCase cases[] = {
      {"C", "echo $\xC3\x97;", "\xC3\x97"},                  // U+00D7, two bytes
      {"POSIX", "echo $\xE2\x82\xAC!;", "\xE2\x82\xAC"},     // U+20AC, three bytes
      {"C", "echo $\xF0\x9F\x98\x80;", "\xF0\x9F\x98\x80"},  // four bytes
      {"C", "echo $\xC3x;", "\xC3"},                         // starts no character
      {"C.UTF-8", "echo $\xC3\x97;", "\xC3\x97"},
      {"zh_CN.GBK", "echo $\xA1\xC1;", "\xA1\xC1"},  // U+00D7 in GBK
      {"en_US.ISO-8859-1", "echo $\xD7\xD7;", "\xD7"},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    std::int32_t status = -1;
    GCLocale locale = adGlobGetQubLocale(&status);
    if (status != 0) {
      ADD_FAILURE() << "locale " << c.locale << " is not installed";
      continue;
    }
    messages_.clear();
    Substitution result = substitute(c.input, variables_, locale, 81920, messages_);
    EXPECT_EQ(result.outcome, SubstituteOutcome::ReferenceError);
    EXPECT_EQ(message_lines(), std::vector<std::string>{bad_name(c.named)});
  }
  setenv("LC_ALL", "C.UTF-8", 1);
  std::int32_t status = -1;
  locale_ = adGlobGetQubLocale(&status);
  ASSERT_EQ(status, 0);
}

TEST_F(SubstituteTest, OffsetsBeyond16BitsWork) {
  std::string filler(70000, 'a');
  std::string statement = "echo " + filler + "\\$x $x \"" + filler + "\\$y$y\";";
  Substitution result = run(statement, 1'000'000);
  ASSERT_EQ(result.outcome, SubstituteOutcome::Ok);
  EXPECT_EQ(std::string_view(result.text), "echo " + filler + "$x X \"" + filler + "$ywhy\";");
}

TEST_F(SubstituteTest, CostDoesNotGrowWithTheLimit) {
  // Work buffers of the limit's size (4 GiB each) would not fit; growable ones do.
  const std::size_t limit = std::numeric_limits<std::uint32_t>::max();
  for (const char* input : {"echo hello;", "echo $x '$y' \"\\$y\";"}) {
    Substitution result = run(input, limit);
    EXPECT_EQ(result.outcome, SubstituteOutcome::Ok) << input;
  }
  EXPECT_EQ(std::string_view(run("echo $x '$y' \"\\$y\";", limit).text), "echo X '$y' \"$y\";");
}

}  // namespace
}  // namespace tsh
