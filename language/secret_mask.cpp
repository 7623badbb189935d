// Masking passwords in statement texts.
#include "language/secret_mask.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tsh {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool is_name_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || (c & 0x80) != 0;
}

// The end of the word that starts at `at` (not a blank).
std::size_t word_end(std::string_view text, std::size_t at) {
  char c = text[at];
  if (c == '\'' || c == '"') {
    std::size_t close = text.find(c, at + 1);
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  std::size_t end = at;
  while (end < text.size() && !is_blank(text[end]) && text[end] != ';' && text[end] != ',') ++end;
  return end;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// True when `text` holds `word` at `at`, in any letter case, as a whole name.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  if (at > 0 && is_name_byte(text[at - 1])) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return at + word.size() == text.size() || !is_name_byte(text[at + word.size()]);
}

// A word to mask: [begin, end).
struct Span {
  std::size_t begin;
  std::size_t end;
};

// The word after `at` (blanks skipped), if there is one.
bool next_word(std::string_view text, std::size_t at, Span& span) {
  at = skip_blanks(text, at);
  if (at >= text.size() || text[at] == ';' || text[at] == ',') return false;
  span = {at, word_end(text, at)};
  return true;
}

// The password of `login USER [identified by] PASSWORD [on HOST]`.
void login_password(std::string_view text, std::vector<Span>& spans) {
  Span word{};
  if (!next_word(text, 0, word)) return;  // login
  if (!next_word(text, word.end, word)) return;  // the user
  if (!next_word(text, word.end, word)) return;  // the password, or "identified"
  if (word_at(text, word.begin, "identified")) {
    Span by{};
    if (next_word(text, word.end, by) && word_at(text, by.begin, "by") &&
        next_word(text, by.end, word)) {
      spans.push_back(word);
    }
    return;
  }
  spans.push_back(word);
}

// The words after `identified by` and `password` anywhere in `text`.
void keyword_passwords(std::string_view text, std::vector<Span>& spans) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A masked word is no keyword (a login's password may be the word "password").
    for (const Span& span : spans) {
      if (at >= span.begin && at < span.end) at = span.end;
    }
    if (at >= text.size()) break;
    Span word{};
    if (word_at(text, at, "password")) {
      std::size_t after = at + 8;
      after = skip_blanks(text, after);
      if (after < text.size() && (text[after] == '=' || text[after] == ':')) ++after;
      if (next_word(text, after, word)) spans.push_back(word);
    } else if (word_at(text, at, "identified")) {
      Span by{};
      if (next_word(text, at + 10, by) && word_at(text, by.begin, "by") &&
          next_word(text, by.end, word)) {
        spans.push_back(word);
      }
    }
  }
}

}  // namespace

std::vector<SecretSpan> secret_spans(std::string_view text) {
  std::vector<Span> spans;
  if (word_at(text, skip_blanks(text, 0), "login")) login_password(text, spans);
  keyword_passwords(text, spans);
  std::vector<SecretSpan> sorted;
  for (const Span& span : spans) sorted.push_back({span.begin, span.end});
  std::sort(sorted.begin(), sorted.end(),
            [](const SecretSpan& a, const SecretSpan& b) { return a.begin < b.begin; });
  return sorted;
}

std::string mask_secrets(std::string_view text) {
  std::vector<SecretSpan> spans = secret_spans(text);
  std::string masked;
  masked.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool inside = false;
    for (const SecretSpan& span : spans) {
      if (i >= span.begin && i < span.end) {
        inside = true;
        if (i == span.begin) masked += kMaskedWord;
        i = span.end;
        break;
      }
    }
    if (!inside) masked += text[i++];
  }
  return masked;
}

}  // namespace tsh
