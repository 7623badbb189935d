// What the fuzz targets share: the locale a target runs in (TSH_FUZZ_LOCALE, C.UTF-8 when
// unset), a fatal exit that returns to the target, quiet standard output, and a fixed
// table of variable values for substitution.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/output.h"
#include "language/parser.h"
#include "language/substitute.h"
#include "locale/qubglob.h"

namespace tsh::fuzz {

// The localization handles of a target.
struct FuzzLocales {
  GCLocale shell = 0;  // the shell's locale, chosen by TSH_FUZZ_LOCALE
  GCLocale utf8 = 0;   // UTF-8, in which statements are scanned
};

// Opens the shell's locale as start-up does, from LC_ALL set to TSH_FUZZ_LOCALE (C.UTF-8
// when unset), and gives the scanner its locales. A locale that is not installed stops
// the target: a run in the wrong locale would prove nothing.
inline FuzzLocales start_locales() {
  const char* wanted = std::getenv("TSH_FUZZ_LOCALE");
  setenv("LC_ALL", wanted != nullptr && *wanted != '\0' ? wanted : "C.UTF-8", 1);
  FuzzLocales locales;
  std::int32_t status = 0;
  locales.shell = adGlobGetQubLocale(&status);
  if (status != 0) {
    std::fprintf(stderr, "fuzz: locale %s is not installed\n", std::getenv("LC_ALL"));
    std::abort();
  }
  locales.utf8 = adGlobGetUTF8Locale(&status);
  scanner_set_locales(locales.shell, locales.utf8,
                      GCConversionRatio(locales.shell, locales.utf8, 0));
  return locales;
}

// Thrown by the fatal exit instead of ending the process; the target catches it.
struct FatalExit {};

[[noreturn]] inline void throw_fatal_exit(int) { throw FatalExit{}; }

// Makes every fatal exit of `out` throw FatalExit.
inline void return_from_fatal_exits(OutputChannel& out) { out.set_process_end(throw_fatal_exit); }

// Sends printed text nowhere; its fatal exit runs `fatal_hook` (the stop of the
// statement libraries) and throws FatalExit.
class DiscardingSink final : public TextSink {
 public:
  std::function<void()> fatal_hook;
  void print(std::string_view, bool) override {}
  [[noreturn]] void fatal(std::string_view) override {
    if (fatal_hook) fatal_hook();
    throw FatalExit{};
  }
};

// True when TSH_FUZZ_SHOW_OUTPUT is set: the targets then show what the shell prints
// (to write and check seed inputs).
inline bool showing_output() { return std::getenv("TSH_FUZZ_SHOW_OUTPUT") != nullptr; }

// Sends standard output to /dev/null, so that the fuzzer's own lines stay readable.
inline void silence_standard_output() {
  if (showing_output()) return;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// The input as a file: a memory file rewritten for every input and opened anew by its
// path, as a script is.
class InputFile {
 public:
  InputFile() : fd_(memfd_create("tsh_fuzz_input", 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~InputFile() { close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // Replaces the content with `size` bytes at `data`; returns the path to open.
  const std::string& write(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    if (size != 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// Fixed values for references: named variables (one empty, one with a '$', one with a
// quote and one with a backslash in it), environment values and two positional parameters.
class FixedVariables final : public VariableSource {
 public:
  std::optional<std::string_view> named(std::string_view name) const override {
    for (const auto& [key, value] : kNamed) {
      if (name == key) return value;
    }
    return std::nullopt;
  }
  std::optional<std::string_view> environment(std::string_view name) const override {
    for (const auto& [key, value] : kEnvironment) {
      if (name.size() == key.size() && equal_ignoring_case(name, key)) return value;
    }
    return std::nullopt;
  }
  std::optional<std::string_view> positional(std::uint64_t n) const override {
    if (n == 0) return "fuzz.tsh";
    if (n == 1) return "one";
    if (n == 2) return "two words";
    return std::nullopt;
  }
  std::int32_t last_status() const override { return -2147483647 - 1; }

 private:
  struct Entry {
    std::string_view key;
    std::string_view value;
  };
  static constexpr Entry kNamed[] = {
      {"x", "value of x"}, {"empty", ""},        {"dollar", "$x"},   {"quote", "it's"},
      {"slash", "a\\b"},   {"semi", "a;b"},       {"7", "seven"},     {"long_name_x", "y"},
      {"_", "underscore"}, {"x1", "\xC3\xA9t\xE9"}};
  static constexpr Entry kEnvironment[] = {{"HOME", "/root"}, {"PATH", "/usr/bin:/bin"},
                                           {"EMPTY_ENV", ""}};

  static bool equal_ignoring_case(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
      if (x != b[i]) return false;
    }
    return true;
  }
};

}  // namespace tsh::fuzz
