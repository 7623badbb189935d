// An ordered list of owned text lines: a statement's error messages and the server
// messages held back while a result table is printed.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "language/messages.h"
#include "language/secure_text.h"

namespace tsh {

class StringList {
 public:
  // Appends a copy of `text`.
  void append(std::string_view text);
  // Appends message table entry `id` formatted with `argument`.
  void append_message(Message id, std::string_view argument);
  // Removes every line, overwriting its text with zero bytes first.
  void clear() {
    if (!lines_.empty()) clear_lines();
  }
  std::size_t count() const { return lines_.size(); }
  const std::vector<SecureText>& lines() const { return lines_; }

  // Prints "\n", each line behind six blanks, then "\n" (console and spool file).
  void print_framed(TextSink& out) const;
  // Prints each line as it is.
  void print_plain(TextSink& out) const;

 private:
  void clear_lines();

  std::vector<SecureText> lines_;  // the texts, in the order they were appended
};

}  // namespace tsh
