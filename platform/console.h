// The console for hidden input: the controlling terminal read key by key in raw mode
// without echo. The terminal mode is restored on every way out, signals included.
#pragma once

#include <string_view>
#include <termios.h>

namespace tsh {

// Key codes as the console delivers them.
constexpr int kKeyEnter = 13;
constexpr int kKeyBackspace = 8;
constexpr int kKeyExtended = 224;  // prefix of an arrow or function key; one code follows
constexpr int kKeyInterrupted = -2;  // Ctrl-C while interrupt requests are on

// The controlling terminal, switched to raw mode without echo while the object lives.
class RawConsole {
 public:
  RawConsole();
  ~RawConsole();
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;

  // False when there is no terminal to read from.
  bool usable() const { return fd_ >= 0; }
  // Next key code (Enter 13, Backspace 8, an escape sequence as 224 then one code), or
  // -1 at the end of the terminal's input or on a read error, kKeyInterrupted when Ctrl-C
  // was pressed while SIGINT is a request (platform/console/termination.h).
  int read_code();
  // Writes straight to the terminal (the asterisks of hidden input).
  void write(std::string_view text);

 private:
  int read_byte(int timeout_ms);
  void end_if_terminated();

  int fd_ = -1;           // /dev/tty, or -1
  termios saved_{};       // mode to restore
  int pending_ = -1;      // second code of an extended key not yet delivered
};

}  // namespace tsh
