// Case and white-space folding for statement texts, host names and keywords.
#include "world/text_folding.h"

namespace qubsim {
namespace {

// Only ASCII A to Z change; bytes above 0x7F, such as UTF-8 sequences, pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_statement_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string fold_statement(std::string_view text, std::vector<std::size_t>* sources) {
  std::string folded;
  folded.reserve(text.size());
  if (sources != nullptr) sources->clear();
  bool blank_pending = false;
  std::size_t blank_source = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (is_statement_space(c)) {
      // Records the first byte of a white-space run; after the first kept byte, further bytes of
      // the same run no longer move it.
      if (!blank_pending) blank_source = i;
      // Stays false until something has been folded, which drops leading white space; a trailing
      // run is dropped because a blank is written only before the next kept byte. " \tAb \r\n c  "
      // folds to "ab c" with sources 2, 3, 4, 8.
      blank_pending = !folded.empty();
      continue;
    }
    if (blank_pending) {
      folded += ' ';
      if (sources != nullptr) sources->push_back(blank_source);
    }
    blank_pending = false;
    folded += lower(c);
    if (sources != nullptr) sources->push_back(i);
  }
  return folded;
}

std::string lower_case(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = lower(c);
  return lowered;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_plain_name(std::string_view text) {
  // The first byte must be a letter or underscore; the loop then also allows digits.
  if (text.empty() || !is_letter(text.front())) return false;
  for (char c : text) {
    if (!is_letter(c) && !is_digit(c)) return false;
  }
  return true;
}

}  // namespace qubsim
