// Texts of the shell written as JSON strings. JSON is UTF-8 whatever the shell's locale:
// every JSON the shell writes goes through JsonText, which converts from the shell's
// locale and writes a byte that is no character of it as U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "locale/ruvivo32.h"

namespace tsh {

// Appends `text`, meant to be UTF-8, as a quoted JSON string: quote, backslash and control
// characters escaped, each byte that does not belong to a well-formed UTF-8 character
// written as U+FFFD.
void append_json_utf8(std::string& out, std::string_view text);

// Turns texts of the shell's locale into JSON. A plain value: copies are cheap.
class JsonText {
 public:
  // For a shell whose locale is UTF-8 (the C locale too): texts are only checked.
  JsonText() = default;
  // For the shell's locale `shell`, converted with the localization library to its
  // UTF-8 locale `utf8` (two open handles that outlive this object).
  JsonText(GCLocale shell, GCLocale utf8);

  // Appends `text` in UTF-8, unquoted; each byte that is not part of a character of
  // the shell's locale becomes U+FFFD.
  void append_utf8(std::string& out, std::string_view text) const;
  // Appends `text` as a quoted JSON string in UTF-8 (append_utf8, then escaped).
  void append_string(std::string& out, std::string_view text) const;

 private:
  GCLocale shell_ = 0;
  GCLocale utf8_ = 0;
  bool convert_ = false;     // the shell's locale is not UTF-8: texts are converted
  std::int32_t ratio_ = 1;   // most UTF-8 bytes one byte of the shell's locale becomes
  mutable std::string scratch_;  // a converted text on its way to append_string's output
};

}  // namespace tsh
