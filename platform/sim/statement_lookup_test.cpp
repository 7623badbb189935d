// Tests of statement matching: the folding of statement texts, the parsing of the
// stateful statements, and which answer wins when several could.
#include "platform/sim/statement_lookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/sim/stateful_subset.h"
#include "world/text_folding.h"
#include "platform/sim/world_source.h"

namespace {

using qubsim::SubsetStatement;
using Kind = SubsetStatement::Kind;

// The cases show that quotes are not special, that a vertical tab is not white space, and that
// bytes beyond ASCII are kept.
TEST(FoldStatementTest, CaseAndRunsOfWhiteSpaceAreFolded) {
  struct Case {
    const char* text;
    const char* folded;
  } const cases[] = {
      {"display user", "display user"},
      {"  DISPLAY\t\r\n  User \n", "display user"},
      {"Select 'A  B'", "select 'a b'"},  // quotes are not special
      {"", ""},
      {" \t\r\n ", ""},
      {"a\vb", "a\vb"},                            // only blank, tab, CR and LF are white space
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // bytes beyond ASCII stay as they are
  };
  // Streaming the input text names the failing case.
  for (const Case& c : cases) EXPECT_EQ(qubsim::fold_statement(c.text), c.folded) << c.text;
}

// An empty quoted password still parses; only running it refuses it. A plural keyword, extra
// words, a missing keyword, a bad name or unbalanced quotes all give no statement.
TEST(SubsetStatementTest, ParsesTheFourStatementsAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<SubsetStatement> parsed;
  } const cases[] = {
      {"display user", SubsetStatement{Kind::display_user, "", ""}},
      {" Display\n  SESSION ", SubsetStatement{Kind::display_session, "", ""}},
      {"create user Bob_2 identified by 'Pass word'",
       SubsetStatement{Kind::create_user, "Bob_2", "Pass word"}},
      {"CREATE\tUSER bob\nIDENTIFIED BY  ''  ", SubsetStatement{Kind::create_user, "bob", ""}},
      {"drop user _x", SubsetStatement{Kind::drop_user, "_x", ""}},
      {"display users", std::nullopt},
      {"display user now", std::nullopt},
      {"display", std::nullopt},
      {"drop user bob cascade", std::nullopt},
      {"drop user 2bob", std::nullopt},
      {"drop user b-b", std::nullopt},
      {"create user bob identified by pw", std::nullopt},
      {"create user bob identified by 'p'w'", std::nullopt},
      {"create user bob identified by 'pw", std::nullopt},
      {"create user bob by 'pw'", std::nullopt},
      {"create table t", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<SubsetStatement> parsed = qubsim::parse_subset_statement(c.text);
    // ASSERT stops at a mismatch, so c.parsed is never dereferenced when it is empty.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->kind, c.parsed->kind) << c.text;
    EXPECT_EQ(parsed->name, c.parsed->name) << c.text;
    EXPECT_EQ(parsed->password, c.parsed->password) << c.text;
  }
}

// The first two world statements fold to the same text, so only the first (status 11) can ever
// answer, and 12 never comes back.
TEST(AnswerStatementTest, WorldStatementsWinInOrderThenTheSubsetThenTheUnknownReply) {
  qubsim::WorldLoad load =
      qubsim::load_world_text(R"({"servers": [{"hosts": ["h"], "release": "6.5",
    "users": [{"name": "admin", "password": "pw"}],
    "statements": [
      {"match": "  Display   USER ", "status": 11},
      {"match": "display user", "status": 12},
      {"match": "select 1", "status": 13}],
    "unknown_statement": {"status": 14}}]})",
                              "w.json");
  // Without a loaded world, the cases below would dereference an empty optional.
  ASSERT_TRUE(load.world) << load.fault;
  // With no sessions, display session gives an empty table of status 0.
  qubsim::SessionTable sessions;
  struct Case {
    const char* text;
    int status;
  } const cases[] = {
      {"display user", 11}, {"DISPLAY\n\tuser", 11},
      {"select   1", 13},   {"display session", 0},  // the subset
      {"select 2", 14},                              // the unknown-statement reply
  };
  for (const Case& c : cases) {
    // No replay state is passed, so each world statement gives its first answer.
    EXPECT_EQ(qubsim::answer_statement(*load.world, 0, sessions, c.text).status, c.status)
        << c.text;
  }
}

}  // namespace
