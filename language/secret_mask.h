// Statement texts fit for the files the shell writes beside its transcript (the run log,
// a recording): never a password. The echoed transcript itself shows statements as typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tsh {

// What stands in for a masked word.
inline constexpr std::string_view kMaskedWord = "***";

// `text` with every password masked: in a login statement (its first word `login`, in
// either letter case, also when the statement is in error) its password value; in any
// text, the word that follows `identified by` or `password` (either letter case; a `=` or
// `:` after `password` is kept). A word is a quoted string (its quotes included) or a run
// of anything but blanks, `;` and `,`.
std::string mask_secrets(std::string_view text);

// A byte range [begin, end) of a text.
struct SecretSpan {
  std::size_t begin;
  std::size_t end;
};

// The words that mask_secrets masks, in order of their place in `text`.
std::vector<SecretSpan> secret_spans(std::string_view text);

}  // namespace tsh
