// The terminal's line editor over libedit's readline interface. libedit reads through our
// key reader, so that the shell's signal rules hold while a line is typed: SIGTERM and
// SIGHUP end the shell (the terminal mode restored first), Ctrl-C ends the line.
#include "driver/line_editor.h"

#include <editline/readline.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/output.h"
#include "platform/console/key_reader.h"
#include "platform/console/termination.h"

namespace tsh {
namespace {

// A true global: the termination end, reached from inside libedit's read, restores the
// terminal mode the shell started with, and libedit's key callback takes no user pointer.
struct EditorTerminal {
  termios mode{};      // standard input's mode before any line was edited
  bool saved = false;  // `mode` holds it
  int keys = -1;       // standard input's terminal open non-blocking, read for keys
};
EditorTerminal g_terminal;

void restore_terminal_mode() {
  if (g_terminal.saved) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_terminal.mode);
}

// One character for libedit: waits like every read of the shell, then decodes the bytes
// of one character of the locale. Returns -1 (end of the line for libedit) at the end of
// input or on Ctrl-C; the caller tells them apart by the interrupt note. Bytes that are
// no character of the locale are dropped.
int read_edited_character(FILE*) {
  std::mbstate_t state{};
  for (;;) {
    int byte = read_key_byte(g_terminal.keys, -1, wait_for_input);
    if (byte < 0) return -1;
    char narrow = static_cast<char>(byte);
    wchar_t wide = 0;
    std::size_t used = std::mbrtowc(&wide, &narrow, 1, &state);
    if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of this character
    if (used == static_cast<std::size_t>(-1)) {
      state = std::mbstate_t{};
      continue;
    }
    return static_cast<int>(wide);
  }
}

// The line libedit hands out, wiped before it is freed: it may hold a login statement.
class ReturnedLine {
 public:
  explicit ReturnedLine(char* text) : text_(text) {}
  ~ReturnedLine() {
    if (text_ == nullptr) return;
    explicit_bzero(text_, std::strlen(text_));
    std::free(text_);
  }
  ReturnedLine(const ReturnedLine&) = delete;
  ReturnedLine& operator=(const ReturnedLine&) = delete;
  const char* get() const { return text_; }

 private:
  char* text_;
};

class LibeditLineEditor final : public LineEditor {
 public:
  LibeditLineEditor(int keys, std::FILE* console) {
    g_terminal.keys = keys;
    g_terminal.saved = tcgetattr(STDIN_FILENO, &g_terminal.mode) == 0;
    rl_readline_name = "tsh";
    rl_instream = stdin;
    rl_outstream = console;
    rl_catch_signals = 0;  // the shell's own handlers stay in place
    rl_getc_function = read_edited_character;
    rl_inhibit_completion = 1;  // Tab is typed as a Tab: there is nothing to complete
    using_history();
  }
  ~LibeditLineEditor() override {
    clear_history();
    restore_terminal_mode();
    ::close(g_terminal.keys);
    g_terminal.keys = -1;
  }
  LibeditLineEditor(const LibeditLineEditor&) = delete;
  LibeditLineEditor& operator=(const LibeditLineEditor&) = delete;

  LineRead read_line(const std::string& prompt, SecureText& line) override {
    wipe(line);
    ReturnedLine typed(readline(prompt.c_str()));
    std::fflush(rl_outstream);
    if (take_interrupt_request()) {
      // libedit leaves the cursor behind what was typed; the mark shows it was dropped.
      std::fputs("^C", rl_outstream);
      std::fflush(rl_outstream);  // before the shell's own output, which has its own buffer
      return LineRead::Interrupted;
    }
    if (typed.get() == nullptr) return LineRead::End;
    line.assign(typed.get());
    return LineRead::Line;
  }

  void recall_add(std::string_view entry) override { add_history(std::string(entry).c_str()); }

  void restore_terminal() override { restore_terminal_mode(); }
};

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace

bool line_editing_wanted(std::FILE* console) {
  const char* editing = std::getenv("TSH_EDITING");
  if (editing != nullptr && std::strcmp(editing, "0") == 0) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return false;
  return is_terminal(STDIN_FILENO) && is_terminal(fileno(console));
}

std::unique_ptr<LineEditor> terminal_line_editor(std::FILE* console) {
  int keys = open_key_descriptor(STDIN_FILENO);
  if (keys < 0) return nullptr;
  return std::make_unique<LibeditLineEditor>(keys, console);
}

}  // namespace tsh
