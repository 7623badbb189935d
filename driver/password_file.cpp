// Password file lookup: the file is read only after the opened descriptor proves to be a
// private regular file of the effective user; every copy of its text is wiped after use.
#include "driver/password_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/file_descriptor.h"

namespace tsh {
namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::string_view kAnyone = "*";
constexpr std::size_t kReadChunk = 4096;

// One line of the file split into its fields, escapes applied; wiped when it goes away.
struct PasswordLine {
  SecureText host;
  SecureText user;
  SecureText password;
  ~PasswordLine() { clear(); }
  void clear() {
    wipe(host);
    wipe(user);
    wipe(password);
  }
};

// Splits `line` at its first two unescaped colons; later colons belong to the password.
// In every field "\:" is a colon and "\\" a backslash; any other backslash stays as it is.
// False when the line has fewer than three fields.
bool parse_password_line(std::string_view line, PasswordLine& fields) {
  fields.clear();
  SecureText* field[] = {&fields.host, &fields.user, &fields.password};
  std::size_t index = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == ':' || line[i + 1] == '\\')) {
      c = line[++i];
    } else if (c == ':' && index < 2) {
      ++index;
      continue;
    }
    field[index]->push_back(c);
  }
  return index == 2;
}

// The login goes to the loopback address when no host is given, so an empty host (given
// or in the file) stands for it.
std::string_view host_or_loopback(std::string_view host) {
  return host.empty() ? kLoopbackHost : host;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `a` and `b` are the same ignoring the case of ASCII letters, as host names
// are compared by the server and by DNS.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The host field matches when it is "*" or names the host wanted, ignoring case.
bool host_matches(std::string_view field, std::string_view wanted) {
  return field == kAnyone || same_ignoring_case(host_or_loopback(field), host_or_loopback(wanted));
}

// The user field matches when it is "*" or has exactly the bytes wanted.
bool user_matches(std::string_view field, std::string_view wanted) {
  return field == kAnyone || field == wanted;
}

// True when the line is for this host and user.
bool line_matches(const PasswordLine& line, std::string_view host, std::string_view user) {
  return host_matches(line.host, host) && user_matches(line.user, user);
}

// Takes the password of the first matching line of `content`, skipping blank lines,
// comment lines (a '#' first) and lines of fewer than three fields. A '#' anywhere else
// is text, so that a password may hold one.
bool find_password(std::string_view content, std::string_view host, std::string_view user,
                   SecureText& password) {
  PasswordLine fields;
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (parse_password_line(line, fields) && line_matches(fields, host, user)) {
      password = fields.password;
      return true;
    }
  }
  return false;
}

void warn_ignored(const std::function<void(std::string_view)>& warn, const std::string& path,
                  std::string_view reason) {
  if (warn) warn("password file " + path + " ignored: " + std::string(reason));
}

void warn_unreadable(const std::function<void(std::string_view)>& warn, const std::string& path,
                     int error) {
  if (warn) warn("password file " + path + " cannot be read: " + std::strerror(error));
}

// Opens `path` and checks what was opened: a regular file of the effective user that
// group and others cannot use. -1 when it is missing (silently) or refused (with a warning).
// O_NONBLOCK keeps a FIFO from blocking the open; regular files ignore the flag.
int open_private_file(const std::string& path, struct stat& status,
                      const std::function<void(std::string_view)>& warn) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) warn_unreadable(warn, path, errno);
    return -1;
  }
  const char* refusal = nullptr;
  if (::fstat(fd, &status) != 0) {
    warn_unreadable(warn, path, errno);
  } else if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    refusal = "it is not a regular file owned by you";
  } else if ((status.st_mode & 077) != 0) {
    refusal = "it is readable or writable by group or others";
  } else {
    return fd;
  }
  if (refusal != nullptr) warn_ignored(warn, path, refusal);
  ::close(fd);
  return -1;
}

// Appends the rest of the file to `content`; false with errno set when a read fails.
bool read_all(int fd, SecureText& content) {
  for (;;) {
    std::size_t used = content.size();
    content.resize(used + kReadChunk);
    ssize_t n = ::read(fd, content.data() + used, kReadChunk);
    int error = errno;
    content.resize(used + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n == 0) return true;
    if (n < 0 && error != EINTR) {
      errno = error;
      return false;
    }
  }
}

// The home directory: $HOME, else the password database entry of the effective user.
std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

std::string password_file_path() {
  const char* configured = std::getenv("TSH_PASSFILE");
  if (configured != nullptr && *configured != '\0') return configured;
  std::string home = home_directory();
  if (home.empty()) return {};
  if (home.back() != '/') home += '/';
  return home + ".tshpass";
}

bool look_up_password(const std::string& path, std::string_view host, std::string_view user,
                      SecureText& password, const std::function<void(std::string_view)>& warn) {
  wipe(password);
  if (path.empty()) return false;
  struct stat status {};
  FileDescriptor file(open_private_file(path, status, warn));
  if (file.get() < 0) return false;
  SecureText content;  // wiped wherever it lived when the lookup ends
  content.reserve(static_cast<std::size_t>(status.st_size) + kReadChunk);
  if (!read_all(file.get(), content)) {
    warn_unreadable(warn, path, errno);
    return false;
  }
  return find_password(content, host, user, password);
}

}  // namespace tsh
