// Splitting folded statement texts into words, matching them against world statements,
// and the keys of recorded statement texts.
#include "world/statement_match.h"

#include <algorithm>

#include "world/text_folding.h"

namespace qubsim {
namespace {

// [begin, end) of each word of a folded text.
std::vector<TextRange> word_ranges(std::string_view folded) {
  std::vector<TextRange> words;
  std::size_t at = 0;
  while (at < folded.size()) {
    if (folded[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t begin = at;
    char quote = 0;
    // A quote opens only when none is open and closes only on the same quote, so the other kind is
    // plain inside; in 'it''s here' the doubled quote closes and at once reopens, keeping one
    // word, and an unclosed quote runs to the end of the text.
    for (; at < folded.size() && (quote != 0 || folded[at] != ' '); ++at) {
      char c = folded[at];
      if (quote == 0 && (c == '\'' || c == '"')) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
    }
    words.push_back(TextRange{begin, at});
  }
  return words;
}

bool is_listed(const std::vector<std::uint32_t>& positions, std::size_t word) {
  // binary_search needs `positions` in ascending order; statement_key builds them in word order.
  return std::binary_search(positions.begin(), positions.end(), word);
}

// The words not at `positions`, joined by single blanks.
template <typename Words, typename Text>
std::string without_positions(const Words& words, const std::vector<std::uint32_t>& positions,
                              Text text_of) {
  std::string kept;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (is_listed(positions, i)) continue;
    if (!kept.empty()) kept += ' ';
    kept += text_of(words[i]);
  }
  return kept;
}

}  // namespace

std::vector<std::string_view> statement_words(std::string_view folded) {
  std::vector<std::string_view> words;
  for (const TextRange& range : word_ranges(folded)) {
    words.push_back(folded.substr(range.begin, range.end - range.begin));
  }
  return words;
}

StatementKey statement_key(std::string_view text, const std::vector<TextRange>& hidden) {
  std::vector<std::size_t> sources;
  StatementKey key;
  // sources[k] is the offset in `text` of folded byte k, which maps each folded word back to the
  // bytes as sent.
  std::string folded = fold_statement(text, &sources);
  std::vector<TextRange> words = word_ranges(folded);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The word in the text as sent: from its first byte to its last.
    std::size_t begin = sources[words[i].begin];
    // One past the source of the word's last byte, so the range spans the word as sent, including
    // any white space inside quotes that folding shrank.
    std::size_t end = sources[words[i].end - 1] + 1;
    bool overlaps = std::any_of(hidden.begin(), hidden.end(), [&](const TextRange& range) {
      // Half-open overlap: a range that only touches a word's first or last edge does not hide it.
      return range.begin < end && begin < range.end;
    });
    // i only grows, so any_word comes out sorted, as is_listed needs.
    if (overlaps) key.any_word.push_back(static_cast<std::uint32_t>(i));
  }
  key.match = without_positions(words, key.any_word, [&](const TextRange& range) {
    return std::string_view(folded).substr(range.begin, range.end - range.begin);
  });
  return key;
}

SentStatement::SentStatement(std::string_view text) : folded_(fold_statement(text)) {}

bool SentStatement::is(const Statement& statement) {
  // Without any_word the folded texts are compared whole and the words are never split.
  if (statement.any_word.empty()) return folded_ == statement.match;
  if (!split_) {
    // The views point into folded_, which this object owns and never changes, so they stay valid
    // for every later call.
    words_ = statement_words(folded_);
    split_ = true;
  }
  // any_word is sorted, so its last entry is the largest position; a text with fewer words cannot
  // match. With "alter x" and {0, 2}, "a alter b x" drops a and b and leaves "alter x".
  if (statement.any_word.back() >= words_.size()) return false;
  return without_positions(words_, statement.any_word, [](std::string_view word) { return word; }) ==
         statement.match;
}

}  // namespace qubsim
