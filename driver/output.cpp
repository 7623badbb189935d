// The output channel: console plus spool file, the spool operations and the fatal exit.
#include "driver/output.h"

#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>

#include "platform/console/termination.h"

namespace tsh {
namespace {

// Spool names longer than this are refused rather than cut short (see docs/decisions.md).
constexpr std::size_t kSpoolNameMax = 255;

// Buffer size of the spool file: flushed by the flush rule, not after every print.
constexpr std::size_t kSpoolBufferSize = 64 * 1024;

struct SpoolState {
  std::FILE* file = nullptr;  // the spool file, or none
  std::string name;           // name under which it was last opened
};
SpoolState g_spool;

// Run by the fatal exit before it prints: stops the statement libraries.
std::function<void()> g_fatal_hook;
// How the fatal exit ends the process.
ProcessEnd g_process_end = nullptr;
// Run by the end by SIGTERM or SIGHUP before it flushes.
std::function<void()> g_termination_cleanup;

// The output channel as a sink.
class ChannelSink final : public TextSink {
 public:
  void print(std::string_view text, bool spool_only) override { shell_print(text, spool_only); }
  void data(std::string_view text) override { shell_print_data(text); }
};

void report_spool(const char* what, const std::string& name) {
  std::string line =
      strprintf("      qubtsh error: Unable to %s log file %s\n", what, name.c_str());
  shell_print(line);
}

// Closes the spool file after it has been taken out of g_spool, so nothing more reaches it.
bool close_spool_file(std::FILE* file) { return std::fclose(file) == 0; }

// The console's side of the output channel.
struct ConsoleState {
  bool line_open = false;        // what was written does not end with a line break
  bool hold_unfinished = false;  // line editing: the unfinished last line is held back
  std::string unfinished;        // text after the last line break, not yet written
  std::FILE* stream = stdout;    // standard output, or standard error for data-only output
};
ConsoleState g_console;

void write_console(std::string_view text) {
  fwrite_unlocked(text.data(), 1, text.size(), g_console.stream);
}


// Writes what the console holds back, before newer text or a flush.
void release_unfinished() {
  if (g_console.unfinished.empty()) return;
  write_console(g_console.unfinished);
  g_console.unfinished.clear();
}

void print_to_console(std::string_view text) {
  if (!g_console.hold_unfinished) {
    write_console(text);
    return;
  }
  std::size_t last_break = text.rfind('\n');
  if (last_break == std::string_view::npos) {
    g_console.unfinished.append(text);
    return;
  }
  release_unfinished();
  write_console(text.substr(0, last_break + 1));
  g_console.unfinished.assign(text.substr(last_break + 1));
}

// The first failed write turns spooling off and says so on the console, on a line of
// its own.
void abandon_spool_after_write_error() {
  std::FILE* file = g_spool.file;
  g_spool.file = nullptr;
  std::fclose(file);
  if (g_console.line_open) shell_print("\n");
  report_spool("write", g_spool.name);
}

// Writes to the spool file; the first failure ends spooling.
void write_spool(std::string_view text) {
  if (g_spool.file != nullptr &&
      fwrite_unlocked(text.data(), 1, text.size(), g_spool.file) != text.size()) {
    abandon_spool_after_write_error();
  }
}

// Both streams, the spool file first: a failure there prints a line that must reach the
// console too.
void flush_streams() {
  if (g_spool.file != nullptr && std::fflush(g_spool.file) != 0) abandon_spool_after_write_error();
  release_unfinished();
  if (g_console.stream != stdout) std::fflush(g_console.stream);
  std::fflush(stdout);
}

void note_termination(int signal_number) { g_termination_signal = signal_number; }

// Called outside the handler: flushes, then lets the signal end the process as it would
// have, so the exit status shows it.
[[noreturn]] void end_by_termination_signal() {
  int signal_number = g_termination_signal;
  if (g_termination_cleanup) {
    std::function<void()> cleanup = std::move(g_termination_cleanup);
    g_termination_cleanup = nullptr;  // once, even if the cleanup waits or flushes again
    cleanup();
  }
  flush_streams();
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace

std::string strprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

TextSink& output_channel() {
  static ChannelSink sink;
  return sink;
}

// The shell is single-threaded: the streams need no locking.
int shell_print(std::string_view text, bool spool_only) {
  if (!spool_only) print_to_console(text);
  if (!spool_only && !text.empty()) g_console.line_open = text.back() != '\n';
  write_spool(text);
  return 0;
}

int shell_print_data(std::string_view text) {
  if (g_console.stream == stdout) return shell_print(text);
  fwrite_unlocked(text.data(), 1, text.size(), stdout);
  write_spool(text);
  return 0;
}

void send_console_to_stderr() {
  // Buffered like standard output: flushed by the same rule, not at every write.
  static char buffer[64 * 1024];
  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  g_console.stream = stderr;
}

std::FILE* console_stream() { return g_console.stream; }

void flush_output() {
  flush_streams();
  end_if_termination_requested();
}

namespace {

// One line on standard error after everything printed so far.
void notice(const char* kind, std::string_view text) {
  flush_output();
  std::fprintf(stderr, "tsh: %s: %.*s\n", kind, static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace

void shell_warning(std::string_view text) { notice("warning", text); }

void shell_error_line(std::string_view text) { notice("error", text); }

void hold_unfinished_console_line() { g_console.hold_unfinished = true; }

std::string take_unfinished_console_line() {
  std::string line = std::move(g_console.unfinished);
  g_console.unfinished.clear();
  flush_output();
  return line;
}

void install_termination_handlers() {
  g_termination_end = end_by_termination_signal;
  struct sigaction note {};
  note.sa_handler = note_termination;
  sigemptyset(&note.sa_mask);
  // Interrupted calls restart: a write to a full pipe must never lose buffered output.
  // The waits use ppoll, which the signal interrupts all the same.
  note.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGHUP}) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaction(signal_number, &note, nullptr);
  }
}

void set_fatal_hook(std::function<void()> hook) { g_fatal_hook = std::move(hook); }

void set_termination_cleanup(std::function<void()> cleanup) {
  g_termination_cleanup = std::move(cleanup);
}

void set_process_end(ProcessEnd end) { g_process_end = end; }

void shell_fatal(std::string_view message) {
  if (g_fatal_hook) g_fatal_hook();
  std::string line = "\n      TSH Fatal Error: ";
  line += message;
  line += "\n\n";
  shell_print(line);
  flush_output();
  if (g_process_end != nullptr) g_process_end(1);
  std::exit(1);
}

int spool_close() {
  // What is still buffered is written first: a failure there is a write error.
  if (g_spool.file != nullptr && std::fflush(g_spool.file) != 0) {
    abandon_spool_after_write_error();
    return 0;
  }
  std::FILE* file = g_spool.file;
  g_spool.file = nullptr;
  if (file != nullptr && !close_spool_file(file)) report_spool("close", g_spool.name);
  return 0;
}

void spool_open(std::string_view name) {
  if (g_spool.file != nullptr && name == g_spool.name) return;
  spool_close();
  g_spool.name.assign(name);
  if (name.size() > kSpoolNameMax || name.find('\0') != std::string_view::npos) {
    report_spool("open", g_spool.name);
    return;
  }
  g_spool.file = std::fopen(g_spool.name.c_str(), "we");  // not inherited by shell escapes
  if (g_spool.file == nullptr) {
    report_spool("open", g_spool.name);
    return;
  }
  std::setvbuf(g_spool.file, nullptr, _IOFBF, kSpoolBufferSize);
}

}  // namespace tsh
