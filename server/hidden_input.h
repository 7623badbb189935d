// Hidden input: passwords typed at the console, shown as asterisks, never echoed and
// never written to the spool file.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/output.h"
#include "language/secure_text.h"

namespace tsh {

// Most characters one hidden entry holds.
constexpr std::size_t kHiddenEntryMax = 101;

// Key codes as the console delivers them.
constexpr int kCodeEnter = 13;
constexpr int kCodeBackspace = 8;
constexpr int kCodeInterrupted = -2;

// How reading a key or an entry ended.
enum class KeyRead {
  Key,          // a key (or an entry ended by Enter)
  End,          // no terminal, or its input ended
  Interrupted,  // Ctrl-C at an interactive terminal
};

// The console as hidden input uses it: the terminal read key by key without echo.
class Console {
 public:
  virtual ~Console() = default;
  // Starts one entry (raw mode without echo until end_entry); false when there is no
  // terminal to read from.
  virtual bool begin_entry() = 0;
  // Ends the entry and restores the terminal mode.
  virtual void end_entry() = 0;
  // Next key code: 13 Enter, 8 Backspace, 0 or 224 followed by one more code for an
  // extended key; -1 at the end of the terminal's input or on a read error; -2
  // (kCodeInterrupted) when Ctrl-C was pressed at an interactive terminal.
  virtual int read_code() = 0;
  // Writes straight to the terminal (asterisks and the backspace echo).
  virtual void echo(std::string_view text) = 0;
  // Ends the line on standard output after an entry (console only, never the spool).
  virtual void end_line() = 0;
};

// The controlling terminal (/dev/tty) as the console; `out` is flushed before every
// entry and ends the line after it.
std::unique_ptr<Console> terminal_console(OutputChannel& out);

// One key read without echo into `key`: an extended key (prefix 0 or 224) gives
// {0, code}; any other gives {code, 0}.
KeyRead read_key(Console& console, unsigned char key[2]);

// Reads one entry into `entry` (emptied first): Enter ends it, Backspace erases one
// character, extended keys and codes outside 32-127 are ignored, at most 101 characters
// are kept, each shown as "*". Returns End when there is no terminal or its input ended
// before Enter, Interrupted on Ctrl-C: a dialogue must then stop instead of asking again.
KeyRead read_hidden_line(Console& console, SecureText& entry);

}  // namespace tsh
