// Restricted mode, for shared jump hosts: TSH_RESTRICTED refuses the shell escape and
// TSH_RESTRICTED_DIR keeps nested scripts and spool files below one directory. Both are
// read once at start-up; nothing inside the shell can lift them.
#pragma once

#include <string>
#include <string_view>

#include "driver/shell_escape.h"
#include "driver/statement_loop.h"

namespace tsh {

// What the environment restricts.
struct Restrictions {
  bool no_shell_escape = false;  // TSH_RESTRICTED set, and not "0"
  bool confined = false;         // TSH_RESTRICTED_DIR set and not empty
  std::string directory;         // TSH_RESTRICTED_DIR as given
};

// Reads TSH_RESTRICTED and TSH_RESTRICTED_DIR.
Restrictions restrictions_from_environment();

// Names resolved below `directory` (symbolic links and ".." followed, by realpath) and
// refused when they end up anywhere else. A directory that cannot be resolved refuses
// every name: restricted mode fails closed.
class ConfinedFileNames final : public FileNames {
 public:
  explicit ConfinedFileNames(const std::string& directory);
  FilePath path_of(std::string_view name) override;

 private:
  std::string root_;  // the directory, resolved; empty when it could not be
};

// The shell escape refused with one shell error line.
CommandRunner& refused_commands();

}  // namespace tsh
