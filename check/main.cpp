// tsh-check SCRIPT [ARGS...]: checks a tsh script before it runs, as the shell would read
// it with those arguments, and prints one line per problem found. Exit status 0 when
// nothing was found, 1 when something was, 2 when the script could not be checked.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/checker.h"
#include "check/localization.h"

namespace {

constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kCannotCheck = 2;

constexpr const char* kUsage = "usage: tsh-check SCRIPT [ARGUMENT ...]\n";

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "tsh-check: %s\n%s", problem.c_str(), kUsage);
  return kCannotCheck;
}

// The installation root the shell would use: $KELVAPATH, else the directory above the
// one that holds tsh-check (bin/ beside bin/tsh).
std::string installation_root() {
  if (const char* root = std::getenv("KELVAPATH")) return root;
  std::string self(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return ".";
  self.resize(static_cast<std::size_t>(length));
  for (int up = 0; up < 2; ++up) self = self.substr(0, self.rfind('/'));
  return self.empty() ? "/" : self;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no script named");
  std::string_view first = argv[1];
  if (first == "-h" || first == "--help") {
    std::fputs(kUsage, stdout);
    return kClean;
  }
  if (first.size() > 1 && first.front() == '-') {
    return usage_error("unknown option " + std::string(first));
  }
  std::string locale_dir = installation_root() + "/locale";
  GCLocale shell_locale = 0;
  if (!tsh::check::start_localization(locale_dir, shell_locale)) {
    return usage_error("Error initializing localization module (" + locale_dir + ")");
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  tsh::check::CheckResult result = tsh::check::check_script(argv[1], args, shell_locale);
  if (!result.opened) return usage_error("can't open file " + std::string(first));
  for (const tsh::check::Finding& finding : result.findings) {
    std::printf("%s\n", tsh::check::format_finding(finding).c_str());
  }
  return result.findings.empty() ? kClean : kFound;
}
