// Text comparisons of a world: statements are matched with case and runs of white space
// ignored, host names and keywords ignoring case (ASCII letters only).
#ifndef TSH_WORLD_TEXT_FOLDING_H
#define TSH_WORLD_TEXT_FOLDING_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qubsim {

// Blank, tab, carriage return or line feed.
bool is_statement_space(char c);

// Lower case, every run of white space one blank, no white space at either end: the
// form in which statement texts are compared. With `sources`, also the offset in `text`
// of each byte of the result (of a blank: the first byte of its run of white space).
std::string fold_statement(std::string_view text, std::vector<std::size_t>* sources = nullptr);

// ASCII letters in lower case, every other byte unchanged.
std::string lower_case(std::string_view text);

// Equal when ASCII letters are compared ignoring case.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A letter or underscore, then letters, digits and underscores.
bool is_plain_name(std::string_view text);

}  // namespace qubsim

#endif
