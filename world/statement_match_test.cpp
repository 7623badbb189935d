// Tests of matching statement texts against world statements: the words of a folded
// text, statements with words that any word matches (a word count other than theirs,
// the any word elsewhere), and the keys a recording files statement texts under.
#include "world/statement_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/text_folding.h"

namespace {

using qubsim::SentStatement;
using qubsim::Statement;
using qubsim::StatementKey;
using qubsim::TextRange;

TEST(StatementWordsTest, BlanksOutsideQuotesEndWords) {
  struct Case {
    const char* folded;
    std::vector<std::string_view> words;
  } const cases[] = {
      {"", {}},
      {"display user", {"display", "user"}},
      {"identified by 'a b c' now", {"identified", "by", "'a b c'", "now"}},
      {"say \"x 'y\" z", {"say", "\"x 'y\"", "z"}},    // the other quote is plain inside
      {"by 'it''s here' ok", {"by", "'it''s here'", "ok"}},  // a doubled quote stays inside
      {"pw=' a b' x", {"pw=' a b'", "x"}},                 // quotes inside a word
      {"open 'to the end", {"open", "'to the end"}},       // an unclosed quote runs to the end
  };
  for (const Case& c : cases) EXPECT_EQ(qubsim::statement_words(c.folded), c.words) << c.folded;
}

Statement statement(const std::string& match, std::vector<std::uint32_t> any_word = {}) {
  Statement made;
  made.match = qubsim::fold_statement(match);
  made.any_word = std::move(any_word);
  return made;
}

TEST(SentStatementTest, AnyWordMatchesOneWordAtItsPositionOnly) {
  const Statement password = statement("create user bob identified by profile p", {5});
  const Statement two = statement("alter x", {0, 2});
  const Statement plain = statement("Display   USER");
  struct Case {
    const Statement* entry;
    const char* text;
    bool matches;
  } const cases[] = {
      {&password, "create user bob identified by 'pw' profile p", true},
      {&password, "CREATE user bob\n identified by \"two words\" profile   p", true},
      {&password, "create user bob identified by 'a b'x profile p", true},
      {&password, "create user bob identified by profile p", false},          // one word short
      {&password, "create user bob identified by 'pw' 'pw' profile p", false},  // one too many
      {&password, "create user bob identified 'pw' by profile p", false},  // the word elsewhere
      {&password, "create user bob identified by 'pw' profile q", false},
      {&password, "create user bob identified by 'pw' profile p x", false},
      {&two, "a alter b x", true},
      {&two, "alter b x", false},
      {&two, "a alter x", false},
      {&two, "a alter b x c", false},
      {&plain, "display user", true},
      {&plain, "display user x", false},
  };
  for (const Case& c : cases) {
    SentStatement sent(c.text);
    EXPECT_EQ(sent.is(*c.entry), c.matches) << c.text << " / " << c.entry->match;
  }
  // One text against several statements, the words split once.
  SentStatement sent("create user bob identified by 'pw' profile p");
  EXPECT_FALSE(sent.is(plain));
  EXPECT_TRUE(sent.is(password));
  EXPECT_FALSE(sent.is(two));
}

TEST(StatementKeyTest, HiddenRangesDropTheWordsTheyTouch) {
  const std::string create = "Create  user bob identified by 'Se cret' profile p";
  std::size_t secret = create.find("'Se");
  struct Case {
    std::string text;
    std::vector<TextRange> hidden;
    StatementKey key;
  } const cases[] = {
      {create, {}, {"create user bob identified by 'se cret' profile p", {}}},
      {create, {{secret, secret + 9}}, {"create user bob identified by profile p", {5}}},
      {create, {{secret + 3, secret + 4}}, {"create user bob identified by profile p", {5}}},
      // a range ending where a word starts, or starting where one ends, touches neither
      {create, {{secret - 1, secret}}, {"create user bob identified by 'se cret' profile p", {}}},
      {create,
       {{secret + 9, secret + 10}},
       {"create user bob identified by 'se cret' profile p", {}}},
      {"  login ann\tPW on host ", {{12, 14}}, {"login ann on host", {2}}},
      {"a b c", {{0, 1}, {4, 5}}, {"b", {0, 2}}},
      {"a b c", {{0, 5}}, {"", {0, 1, 2}}},
      {"x = 'p w'", {{4, 9}}, {"x =", {2}}},
  };
  for (const Case& c : cases) {
    StatementKey key = qubsim::statement_key(c.text, c.hidden);
    EXPECT_EQ(key.match, c.key.match) << c.text;
    EXPECT_EQ(key.any_word, c.key.any_word) << c.text;
    // Every key finds the text it was made from.
    SentStatement sent(c.text);
    EXPECT_TRUE(sent.is(Statement{key.match, key.any_word, {}})) << c.text;
  }
}

TEST(FoldStatementTest, SourcesPointAtTheBytesEachFoldedByteComesFrom) {
  std::vector<std::size_t> sources;
  EXPECT_EQ(qubsim::fold_statement(" \tAb \r\n c  ", &sources), "ab c");
  EXPECT_EQ(sources, (std::vector<std::size_t>{2, 3, 4, 8}));
}

}  // namespace
