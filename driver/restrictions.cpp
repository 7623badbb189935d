// Restricted mode: the confined file names and the refused shell escape.
#include "driver/restrictions.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/output.h"

namespace tsh {
namespace {

// The canonical path of an existing `path` (links and ".." resolved), or empty.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> canonical(realpath(path.c_str(), nullptr),
                                                        &std::free);
  return canonical ? std::string(canonical.get()) : std::string();
}

bool is_below(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string current_directory() {
  char here[PATH_MAX];
  return ::getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string();
}

constexpr const char* kOutside = "outside the restricted directory";
constexpr const char* kNoParent = "its directory does not exist";
constexpr const char* kNoDirectory = "the restricted directory does not exist";

class RefusedCommands final : public CommandRunner {
 public:
  bool run_command(const std::string&, TextSink& out) override { return refuse(out); }
  bool run_interactive_shell(TextSink& out) override { return refuse(out); }

 private:
  static bool refuse(TextSink& out) {
    out.say("\n" + error_text(text::kShellEscapeRefused) + "\n");
    return false;
  }
};

}  // namespace

Restrictions restrictions_from_environment() {
  Restrictions restrictions;
  const char* restricted = std::getenv("TSH_RESTRICTED");
  restrictions.no_shell_escape =
      restricted != nullptr && restricted[0] != '\0' && std::strcmp(restricted, "0") != 0;
  const char* directory = std::getenv("TSH_RESTRICTED_DIR");
  if (directory != nullptr && directory[0] != '\0') {
    restrictions.confined = true;
    restrictions.directory = directory;
  }
  return restrictions;
}

ConfinedFileNames::ConfinedFileNames(const std::string& directory)
    : root_(resolved(directory)) {}

// An existing file is judged by where its links lead; a new one (a spool file) by its
// directory, and its last component may not lead anywhere else (".." or a dangling link).
// The name is checked, then opened as it is: a link changed in between by someone who
// can write below the directory is not guarded against.
FilePath ConfinedFileNames::path_of(std::string_view name) {
  FilePath refused{std::string(name)};
  refused.refused = kOutside;
  if (root_.empty()) refused.refused = kNoDirectory;
  if (root_.empty() || name.empty() || name.find('\0') != std::string_view::npos) return refused;
  std::string path(name);
  if (path[0] != '/') path = current_directory() + "/" + path;
  std::string full = resolved(path);
  if (full.empty()) {
    std::size_t slash = path.rfind('/');
    std::string last = path.substr(slash + 1);
    std::string parent = resolved(slash == 0 ? "/" : path.substr(0, slash));
    if (parent.empty()) refused.refused = kNoParent;
    if (parent.empty() || last.empty() || last == "." || last == "..") return refused;
    std::string link_target(PATH_MAX, '\0');
    if (::readlink(path.c_str(), link_target.data(), link_target.size()) >= 0) return refused;
    full = (parent == "/" ? "" : parent) + "/" + last;
  }
  if (!is_below(full, root_)) return refused;
  return std::string(name);  // opened as named, so every message shows the name as given
}

CommandRunner& refused_commands() {
  static RefusedCommands commands;
  return commands;
}

}  // namespace tsh
