// Which statement of a world a statement text is, and the key under which a recording
// keeps a statement text. A text is a statement when, folded (text_folding.h), it equals
// the statement's match; with any_word, when it does once the words at those positions
// are dropped. A word runs up to the next blank outside quotes: a quote (' or ") opens a
// quoted part that runs to the same quote again, or to the end of the text, so that a
// quoted string with blanks in it is one word ('it''s here' is one word too).
#ifndef TSH_WORLD_STATEMENT_MATCH_H
#define TSH_WORLD_STATEMENT_MATCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "world/world.h"

namespace qubsim {

// The words of a folded statement text, in order.
std::vector<std::string_view> statement_words(std::string_view folded);

// A byte range [begin, end) of a statement text as it was sent.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// What a world statement holds to be found for a text: its match and any_word.
struct StatementKey {
  std::string match;
  std::vector<std::uint32_t> any_word;

  auto operator<=>(const StatementKey&) const = default;
};

// The key of a statement text: the text folded, without each word that overlaps one of
// the `hidden` ranges of the text as sent (a password), whose positions become any_word.
// Texts with the same key are the same statement: a recording groups them under it.
StatementKey statement_key(std::string_view text, const std::vector<TextRange>& hidden = {});

// A statement text folded once, to be looked up among the statements of a server.
class SentStatement {
 public:
  explicit SentStatement(std::string_view text);
  SentStatement(const SentStatement&) = delete;
  SentStatement& operator=(const SentStatement&) = delete;

  const std::string& folded() const { return folded_; }
  // Whether the text is that statement.
  bool is(const Statement& statement);

 private:
  std::string folded_;
  std::vector<std::string_view> words_;  // of folded_, split when a statement has any_word
  bool split_ = false;
};

}  // namespace qubsim

#endif
