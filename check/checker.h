// The script checker: walks a script as the shell would run it, with the shell's own
// reader, substitution, scanner and grammar, and reports what would go wrong, without
// a server and without carrying anything out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "locale/ruvivo32.h"

namespace tsh::check {

// One problem found: where, and what the shell would say.
struct Finding {
  std::string script;   // the script as given, or as a script statement names it
  std::int64_t line;    // line on which the statement starts
  std::string message;  // the shell's own text, without its "zozera error: " prefix
};

// "SCRIPT:LINE: message".
std::string format_finding(const Finding& finding);

// What a check found.
struct CheckResult {
  bool opened = false;            // the script could be opened; nothing is checked otherwise
  std::vector<Finding> findings;  // in the order the shell would meet them, each once
};

// Most nested script runs one check follows: scripts that run one another more often
// than this would in practice never end (a script that runs itself twice doubles its
// runs with each of the 64 levels).
constexpr std::size_t kMaxNestedRuns = 100000;

// Checks the script `path` with the positional parameters `args` ($1..$n; $0 is `path`),
// as the shell started on it would run it. `shell_locale` is the locale handle the
// shell's substitution works in. Uses (and resets) the shell's process-wide state: the
// parse record, the settings, the reader state and the variable tables.
CheckResult check_script(const std::string& path, const std::vector<std::string>& args,
                         GCLocale shell_locale);

}  // namespace tsh::check
