// Trace of library calls for tests: when QUBEON_TRACE names a file, every call of the
// three libraries appends one line to it, the function name and its arguments (never a
// password), flushed at once so that a crash loses nothing.
#ifndef TSH_PLATFORM_SIM_TRACE_H
#define TSH_PLATFORM_SIM_TRACE_H

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qubsim {

// A text argument as it appears in a trace line: "(null)" for a null pointer; backslash,
// tab, line breaks and other control bytes escaped so that the line stays one line.
std::string trace_text(const char* text);

// The trace file, opened on first use and again when QUBEON_TRACE changes.
class Trace {
 public:
  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Appends "function arg1 arg2 ..." when QUBEON_TRACE is set.
  void write(std::string_view function, std::initializer_list<std::string_view> arguments = {});

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace qubsim

#endif
