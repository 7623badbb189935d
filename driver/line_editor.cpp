// The terminal's line editor over libedit's readline interface. libedit reads through our
// key reader, so that the shell's signal rules hold while a line is typed: SIGTERM and
// SIGHUP end the shell (the terminal mode restored first), Ctrl-C ends the line.
//
// libedit is opened at run time, when a terminal asks for editing: scripts, pipes and
// batch jobs never load it, nor the terminal libraries it pulls in, which keeps start-up
// short. The header gives the declarations; nothing is linked against it.
#include "driver/line_editor.h"

#include <dlfcn.h>
#include <editline/readline.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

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

// The run-time name of the line-editing library (its Debian package is libedit2).
constexpr const char* kLibeditName = "libedit.so.2";

// What the editor uses of libedit, found in the library opened at run time. Each member
// has the type of the declaration in libedit's header. The library stays open for the
// rest of the process: libedit keeps terminal state that outlives the editor object.
struct Libedit {
  decltype(&::readline) readline = nullptr;
  decltype(&::add_history) add_history = nullptr;
  decltype(&::using_history) using_history = nullptr;
  decltype(&::clear_history) clear_history = nullptr;
  decltype(&::rl_readline_name) readline_name = nullptr;
  decltype(&::rl_instream) instream = nullptr;
  decltype(&::rl_outstream) outstream = nullptr;
  decltype(&::rl_catch_signals) catch_signals = nullptr;
  decltype(&::rl_getc_function) getc_function = nullptr;
  decltype(&::rl_inhibit_completion) inhibit_completion = nullptr;
};

template <typename Pointer>
bool find_symbol(void* library, const char* name, Pointer& found, std::string& reason) {
  found = reinterpret_cast<Pointer>(::dlsym(library, name));
  if (found == nullptr) reason = std::string("it has no ") + name;
  return found != nullptr;
}

// Opens libedit and finds every symbol the editor uses; on failure says why in `reason`.
std::optional<Libedit> open_libedit(std::string& reason) {
  ::dlerror();  // an earlier failure's text is not this one's reason
  void* library = ::dlopen(kLibeditName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // The loader names the file and the cause; a dlopen that failed without saying why
    // (a wrapper in front of the loader) is not taken as a missing file.
    const char* error = ::dlerror();
    reason = error != nullptr ? error : "the dynamic loader gave no reason";
    return std::nullopt;
  }
  Libedit found;
  bool complete = find_symbol(library, "readline", found.readline, reason) &&
                  find_symbol(library, "add_history", found.add_history, reason) &&
                  find_symbol(library, "using_history", found.using_history, reason) &&
                  find_symbol(library, "clear_history", found.clear_history, reason) &&
                  find_symbol(library, "rl_readline_name", found.readline_name, reason) &&
                  find_symbol(library, "rl_instream", found.instream, reason) &&
                  find_symbol(library, "rl_outstream", found.outstream, reason) &&
                  find_symbol(library, "rl_catch_signals", found.catch_signals, reason) &&
                  find_symbol(library, "rl_getc_function", found.getc_function, reason) &&
                  find_symbol(library, "rl_inhibit_completion", found.inhibit_completion,
                              reason);
  if (!complete) {
    ::dlclose(library);
    return std::nullopt;
  }
  return found;
}

class LibeditLineEditor final : public LineEditor {
 public:
  LibeditLineEditor(const Libedit& libedit, int keys, std::FILE* console) : lib_(libedit) {
    g_terminal.keys = keys;
    g_terminal.saved = tcgetattr(STDIN_FILENO, &g_terminal.mode) == 0;
    *lib_.readline_name = "tsh";
    *lib_.instream = stdin;
    *lib_.outstream = console;
    *lib_.catch_signals = 0;  // the shell's own handlers stay in place
    *lib_.getc_function = read_edited_character;
    *lib_.inhibit_completion = 1;  // Tab is typed as a Tab: there is nothing to complete
    lib_.using_history();
  }
  ~LibeditLineEditor() override {
    lib_.clear_history();
    restore_terminal_mode();
    ::close(g_terminal.keys);
    g_terminal.keys = -1;
  }
  LibeditLineEditor(const LibeditLineEditor&) = delete;
  LibeditLineEditor& operator=(const LibeditLineEditor&) = delete;

  LineRead read_line(const std::string& prompt, SecureText& line) override {
    wipe(line);
    ReturnedLine typed(lib_.readline(prompt.c_str()));
    std::FILE* console = *lib_.outstream;
    std::fflush(console);
    if (take_interrupt_request()) {
      // libedit leaves the cursor behind what was typed; the mark shows it was dropped.
      std::fputs("^C", console);
      std::fflush(console);  // before the shell's own output, which has its own buffer
      return LineRead::Interrupted;
    }
    if (typed.get() == nullptr) return LineRead::End;
    line.assign(typed.get());
    return LineRead::Line;
  }

  void recall_add(std::string_view entry) override {
    lib_.add_history(std::string(entry).c_str());
  }

  void restore_terminal() override { restore_terminal_mode(); }

 private:
  Libedit lib_;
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

std::unique_ptr<LineEditor> terminal_line_editor(std::FILE* console,
                                                 const std::function<void(std::string_view)>& warn) {
  std::string reason;
  std::optional<Libedit> libedit = open_libedit(reason);
  if (!libedit) {
    warn(std::string("lines are read without editing: ") + kLibeditName +
         " cannot be loaded (" + reason + ")");
    return nullptr;
  }
  int keys = open_key_descriptor(STDIN_FILENO);
  if (keys < 0) return nullptr;
  return std::make_unique<LibeditLineEditor>(*libedit, keys, console);
}

}  // namespace tsh
