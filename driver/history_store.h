// The history file behind line editing: where it lives, how many entries it keeps, which
// statements are never stored (anything that may carry a password), and reading and
// replacing the file so that it is never readable by others nor left half written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tsh {

// Where the history is kept and what it may hold.
struct HistorySettings {
  std::string path;                 // the history file; empty: no file
  std::size_t max_entries = 1000;   // most entries kept (TSH_HISTSIZE)
  std::vector<std::string> ignore;  // TSH_HISTIGNORE patterns
};

// Receives one warning line, without a trailing newline.
using Warn = std::function<void(std::string_view)>;

// Reads TSH_HISTORY, XDG_STATE_HOME, HOME, TSH_HISTSIZE and TSH_HISTIGNORE; a bad
// TSH_HISTSIZE is reported through `warn` and the default is used.
HistorySettings history_settings_from_environment(const Warn& warn);

// True when a statement must not be stored: it mentions "identified by" or "password"
// (any case, any run of blanks and line breaks between words), or matches one of the
// `ignore` patterns (fnmatch, any case), with or without its final ';'.
bool history_refuses(std::string_view text, const std::vector<std::string>& ignore);

// The entries of one session's history and the file they are read from and saved to.
class HistoryStore {
 public:
  // Takes the settings; `warn` receives every warning about the file.
  HistoryStore(HistorySettings settings, Warn warn);

  // Replaces the entries by the last max_entries of the file. A missing file gives an
  // empty history; a file that is unsafe or unreadable is reported once and never
  // written by save(). Call it before save(), which replaces the whole file.
  void load();
  // Appends; drops the oldest beyond max; an entry equal to the last one is not
  // repeated; an empty entry or one that history_refuses() is not stored.
  void add(std::string entry);
  // The entries, oldest first.
  const std::vector<std::string>& entries() const;
  // The settings given at construction.
  const HistorySettings& settings() const;
  // Writes the file whole through a private temporary file renamed over it; on failure
  // warns and leaves the old file as it was. Writes nothing when the file was refused by
  // load(), when no entry may be kept, or when there is no entry.
  void save();

 private:
  void refuse_file(const std::string& reason);
  void warn(const std::string& line) const;

  HistorySettings settings_;          // path, size and ignore patterns
  Warn warn_;                         // where warnings go
  std::vector<std::string> entries_;  // oldest first, at most max_entries
  bool file_refused_ = false;         // load() refused the file: save() leaves it alone
};

}  // namespace tsh
