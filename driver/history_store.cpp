// The history file and its rules: the path and size taken from the environment, the
// statements never stored, and the file read only when private to its owner and
// replaced whole through a temporary file, so a crash never leaves it half written.
#include "driver/history_store.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>

#include "driver/file_descriptor.h"

namespace tsh {
namespace {

constexpr std::size_t kDefaultMaxEntries = 1000;
constexpr std::size_t kLargestMaxEntries = 1000000;
constexpr const char* kSpaces = " \t\r\n\v\f";

// The value of an environment variable; null when unset.
const char* environment(const char* name) { return std::getenv(name); }

bool is_space(char c) { return std::string_view(kSpaces).find(c) != std::string_view::npos; }

// TSH_HISTSIZE: digits only, 0 to kLargestMaxEntries.
std::optional<std::size_t> parse_max_entries(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > kLargestMaxEntries) return std::nullopt;
  }
  return value;
}

// $HOME, else the home directory in the password database; empty when neither is known.
std::string home_directory() {
  const char* home = environment("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr || entry->pw_dir == nullptr) return "";
  return entry->pw_dir;
}

std::string history_path() {
  if (const char* path = environment("TSH_HISTORY")) return path;
  // A relative XDG_STATE_HOME is invalid by the XDG base directory rules; taking it would
  // drop a history file into whatever directory the shell was started from.
  const char* state = environment("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tsh/history";
  std::string home = home_directory();
  if (home.empty()) return "";
  return home + "/.local/state/tsh/history";
}

std::vector<std::string> split_patterns(std::string_view list) {
  std::vector<std::string> patterns;
  while (true) {
    std::size_t colon = list.find(':');
    std::string_view pattern = list.substr(0, colon);
    if (!pattern.empty()) patterns.emplace_back(pattern);
    if (colon == std::string_view::npos) return patterns;
    list.remove_prefix(colon + 1);
  }
}

// The text in ASCII lower case with every run of blanks and line breaks made one space.
std::string folded_words(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (char c : text) {
    if (is_space(c)) {
      if (folded.empty() || folded.back() != ' ') folded += ' ';
    } else {
      folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return folded;
}

bool mentions_secret(std::string_view text) {
  std::string folded = folded_words(text);
  return folded.find("identified by") != std::string::npos ||
         folded.find("password") != std::string::npos;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// fnmatch() reads a C string: a NUL inside the text would hide the rest of it from the
// pattern, so it is matched as a blank instead.
std::string c_text(std::string_view text) {
  std::string copy(text);
  for (char& c : copy) {
    if (c == '\0') c = ' ';
  }
  return copy;
}

bool matches_any(const std::string& text, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (::fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

bool matches_ignore_pattern(std::string_view text, const std::vector<std::string>& ignore) {
  if (ignore.empty()) return false;
  std::string_view trimmed = trim_spaces(text);
  if (matches_any(c_text(trimmed), ignore)) return true;
  if (trimmed.empty() || trimmed.back() != ';') return false;
  trimmed.remove_suffix(1);
  return matches_any(c_text(trim_spaces(trimmed)), ignore);
}

// One line of the file: a line break written as \n, a backslash as \\.
std::string escape_entry(std::string_view entry) {
  std::string line;
  line.reserve(entry.size() + 1);
  for (char c : entry) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line;
}

// Undoes escape_entry(); any other backslash sequence is kept as it is.
std::string unescape_line(std::string_view line) {
  std::string entry;
  entry.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (line[i] == '\\' && (next == 'n' || next == '\\')) {
      entry += next == 'n' ? '\n' : '\\';
      ++i;
    } else {
      entry += line[i];
    }
  }
  return entry;
}

// Keeps the last `max` entries of the file read from `fd`; false (errno set) on a read
// error.
bool read_entries(int fd, std::size_t max, std::deque<std::string>& entries) {
  std::string line;
  auto take_line = [&] {
    if (!line.empty() && max > 0) {
      entries.push_back(unescape_line(line));
      if (entries.size() > max) entries.pop_front();
    }
    line.clear();
  };
  char buffer[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        take_line();
      } else {
        line += buffer[i];
      }
    }
  }
  take_line();
  return true;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {  // no progress: give up rather than loop
      errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The directory holding `path`: empty for a bare name (the current directory).
std::string parent_directory(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes `directory` and its missing ancestors, each created one private to its owner
// (mode 0700 whatever the umask); false (errno set) when one cannot be made.
bool make_directories(const std::string& directory) {
  if (directory.empty()) return true;
  struct stat status {};
  if (::stat(directory.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  if (!make_directories(parent_directory(directory))) return false;
  if (::mkdir(directory.c_str(), 0700) == 0) return ::chmod(directory.c_str(), 0700) == 0;
  return errno == EEXIST;
}

// Creates a temporary file beside `path` that no other process can have opened: a new
// name (O_EXCL), mode 0600 whatever the umask. On success `temporary` names it.
int create_temporary(const std::string& path, std::string& temporary) {
  std::string base = path + ".tmp." + std::to_string(::getpid());
  // A file of that name is left by an earlier process of the same id that was killed;
  // it is not ours to remove, so another name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = attempt == 0 ? base : base + "." + std::to_string(attempt);
    int fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Flushes the directory entry of a rename to disk; a failure here loses nothing that
// the rename has not already made visible, so it is not reported.
void sync_directory(const std::string& directory) {
  FileDescriptor fd(
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes `text` to the temporary file, flushes it to disk and renames it over `path`;
// false (errno set) on the first failure.
bool fill_and_rename(FileDescriptor& fd, const std::string& temporary, const std::string& path,
                     std::string_view text) {
  return ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), text) && ::fsync(fd.get()) == 0 &&
         fd.close() && ::rename(temporary.c_str(), path.c_str()) == 0;
}

// Replaces the file at `path` by `text`; false (errno set) when it could not, with the
// old file left as it was and no temporary file left behind.
bool replace_file(const std::string& path, std::string_view text) {
  std::string directory = parent_directory(path);
  if (!make_directories(directory)) return false;
  std::string temporary;
  FileDescriptor fd(create_temporary(path, temporary));
  if (fd.get() < 0) return false;
  if (!fill_and_rename(fd, temporary, path, text)) {
    int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  sync_directory(directory);
  return true;
}

}  // namespace

HistorySettings history_settings_from_environment(const Warn& warn) {
  HistorySettings settings;
  settings.path = history_path();
  if (const char* size = environment("TSH_HISTSIZE")) {
    std::optional<std::size_t> max = parse_max_entries(size);
    if (max) {
      settings.max_entries = *max;
    } else if (warn) {
      warn("TSH_HISTSIZE=" + std::string(size) + " is not a number from 0 to " +
           std::to_string(kLargestMaxEntries) + "; " + std::to_string(kDefaultMaxEntries) +
           " is used");
    }
  }
  if (const char* ignore = environment("TSH_HISTIGNORE")) {
    settings.ignore = split_patterns(ignore);
  }
  return settings;
}

bool history_refuses(std::string_view text, const std::vector<std::string>& ignore) {
  return mentions_secret(text) || matches_ignore_pattern(text, ignore);
}

HistoryStore::HistoryStore(HistorySettings settings, Warn warn)
    : settings_(std::move(settings)), warn_(std::move(warn)) {}

void HistoryStore::load() {
  entries_.clear();
  file_refused_ = false;
  if (settings_.path.empty()) return;
  // O_NOFOLLOW: the file is later replaced by a rename, which would turn a symbolic link
  // into a plain file; O_NONBLOCK: opening a FIFO must not wait for a writer.
  FileDescriptor fd(::open(settings_.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (fd.get() < 0) {
    int error = errno;
    if (error == ENOENT) return;
    bool is_link =
        error == ELOOP && ::lstat(settings_.path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    if (is_link) return refuse_file("ignored: it is not a regular file");
    return refuse_file(std::string("cannot be read: ") + std::strerror(error));
  }
  if (::fstat(fd.get(), &status) != 0) {
    return refuse_file(std::string("cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) return refuse_file("ignored: it is not a regular file");
  if ((status.st_mode & 077) != 0) {
    return refuse_file("ignored: it is readable by group or others; chmod 600 it");
  }
  std::deque<std::string> entries;
  if (!read_entries(fd.get(), settings_.max_entries, entries)) {
    return refuse_file(std::string("cannot be read: ") + std::strerror(errno));
  }
  entries_.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
}

void HistoryStore::add(std::string entry) {
  if (settings_.max_entries == 0 || entry.empty()) return;
  if (!entries_.empty() && entries_.back() == entry) return;
  if (history_refuses(entry, settings_.ignore)) return;
  entries_.push_back(std::move(entry));
  if (entries_.size() > settings_.max_entries) {
    std::size_t excess = entries_.size() - settings_.max_entries;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(excess));
  }
}

const std::vector<std::string>& HistoryStore::entries() const { return entries_; }

const HistorySettings& HistoryStore::settings() const { return settings_; }

void HistoryStore::save() {
  if (settings_.path.empty() || file_refused_ || settings_.max_entries == 0 || entries_.empty()) {
    return;
  }
  // load() and add() keep at most max_entries, so every entry is written.
  std::string text;
  for (const std::string& entry : entries_) {
    text += escape_entry(entry);
    text += '\n';
  }
  if (!replace_file(settings_.path, text)) {
    warn("history file " + settings_.path + " cannot be written: " + std::strerror(errno));
  }
}

void HistoryStore::refuse_file(const std::string& reason) {
  file_refused_ = true;
  warn("history file " + settings_.path + " " + reason);
}

void HistoryStore::warn(const std::string& line) const {
  if (warn_) warn_(line);
}

}  // namespace tsh
