// The output channel: console plus spool file, the spool operations and the fatal exit.
#include "base/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdarg>
#include <cstdlib>
#include <memory>

#include "base/output_file.h"
#include "platform/console/termination.h"

namespace tsh {
namespace {

// Spool names longer than this are refused rather than cut short (see docs/decisions.md).
constexpr std::size_t kSpoolNameMax = 255;

struct SpoolState {
  std::unique_ptr<OutputFile> file;  // the spool file, or none
  std::string name;                  // name under which it was last opened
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

// Standard output: line-buffered on a terminal, in 64 KiB writes otherwise.
OutputFile& standard_output() {
  static OutputFile file(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1 ? OutputFile::Buffering::kLine
                                                                      : OutputFile::Buffering::kFull);
  return file;
}

// Standard error as the console (TSH_FORMAT_MESSAGES=stderr): buffered like standard
// output, flushed by the same rule.
OutputFile& standard_error() {
  static OutputFile file(STDERR_FILENO, OutputFile::Buffering::kFull);
  return file;
}

// The console's side of the output channel.
struct ConsoleState {
  bool line_open = false;        // what was written does not end with a line break
  bool hold_unfinished = false;  // line editing: the unfinished last line is held back
  std::string unfinished;        // text after the last line break, not yet written
  bool on_stderr = false;        // the console's text goes to standard error (data-only output)
};
ConsoleState g_console;

OutputFile& console_file() { return g_console.on_stderr ? standard_error() : standard_output(); }

// Standard output as a place where output can be lost: the first failed write is told
// once on standard error, and the shell's exit status shows it (standard_output_lost).
struct StandardOutputState {
  bool lost = false;  // a write or flush of standard output failed
};
StandardOutputState g_standard_output;

void note_standard_output_lost(int error) {
  if (g_standard_output.lost) return;
  g_standard_output.lost = true;
  std::fprintf(stderr, "      qubtsh error: Unable to write standard output: %s\n",
               std::strerror(error));
  std::fflush(stderr);
}

// What a write or flush of the console or standard output came to: a failure of
// standard output is noted (standard error is not watched). A write that SIGTERM or SIGHUP
// cut short is no failure: its rest waits for the last flush, and the print or flush that
// made it ends the shell once everything it had to write is placed.
void settle(OutputFile& file, OutputFile::Outcome outcome) {
  if (outcome == OutputFile::Outcome::kFailed && file.fd() == STDOUT_FILENO) {
    note_standard_output_lost(file.error());
  }
}

void write_to(OutputFile& file, std::string_view text) { settle(file, file.write(text)); }

void flush_file(OutputFile& file) { settle(file, file.flush()); }

void write_console(std::string_view text) { write_to(console_file(), text); }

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
// its own. A write that SIGTERM or SIGHUP cut short is no write error (see settle).
void settle_spool(OutputFile::Outcome outcome) {
  if (outcome != OutputFile::Outcome::kFailed) return;
  std::unique_ptr<OutputFile> file = std::move(g_spool.file);
  file->close();  // what it still buffers is dropped with it
  if (g_console.line_open) shell_print("\n");
  report_spool("write", g_spool.name);
}

// Writes to the spool file; the first failure ends spooling.
void write_spool(std::string_view text) {
  if (g_spool.file) settle_spool(g_spool.file->write(text));
}

// Both files, the spool file first: a failure there prints a line that must reach the
// console too.
void flush_streams() {
  if (g_spool.file) settle_spool(g_spool.file->flush());
  release_unfinished();
  if (g_console.on_stderr) flush_file(standard_error());
  flush_file(standard_output());
}

// The last flush before the end by a termination signal: the spool file, then the
// console, each taking only what its reader takes now (a full pipe or a FIFO nobody reads
// cannot hold the shell); nothing is reported, the shell is ending by the signal.
void flush_streams_on_the_way_out() {
  if (g_spool.file) g_spool.file->flush_without_waiting();
  std::string unfinished = std::move(g_console.unfinished);
  g_console.unfinished.clear();
  console_file().write(unfinished);
  if (g_console.on_stderr) standard_error().flush_without_waiting();
  standard_output().flush_without_waiting();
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
  flush_streams_on_the_way_out();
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
  end_if_termination_requested();
  return 0;
}

int shell_print_data(std::string_view text) {
  if (!g_console.on_stderr) return shell_print(text);
  write_to(standard_output(), text);
  write_spool(text);
  end_if_termination_requested();
  return 0;
}

void send_console_to_stderr() { g_console.on_stderr = true; }

std::FILE* console_stream() { return g_console.on_stderr ? stderr : stdout; }

void print_console_only(std::string_view text) { write_console(text); }

bool standard_output_lost() { return g_standard_output.lost; }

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
  // Interrupted calls do not restart: an open or a write that blocks (a FIFO with no
  // other end, a full pipe) is a wait that the signal ends, like the ppoll waits.
  note.sa_flags = 0;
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
  if (!g_spool.file) return 0;
  // What is still buffered is written first: a failure there is a write error.
  OutputFile::Outcome flushed = g_spool.file->flush();
  end_if_termination_requested();  // a rest left by the signal goes out with the last flush
  if (flushed == OutputFile::Outcome::kFailed) {
    settle_spool(flushed);
    return 0;
  }
  std::unique_ptr<OutputFile> file = std::move(g_spool.file);
  if (file->close() == OutputFile::Outcome::kFailed) report_spool("close", g_spool.name);
  return 0;
}

void spool_open(std::string_view name) {
  if (g_spool.file && name == g_spool.name) return;
  spool_close();
  g_spool.name.assign(name);
  if (name.size() > kSpoolNameMax || name.find('\0') != std::string_view::npos) {
    report_spool("open", g_spool.name);
    return;
  }
  // Not inherited by shell escapes; a FIFO nobody reads is a wait that SIGTERM ends.
  int fd = open_unless_terminated(g_spool.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                  0666);
  if (fd < 0) {
    report_spool("open", g_spool.name);
    return;
  }
  g_spool.file = std::make_unique<OutputFile>(fd, OutputFile::Buffering::kFull);
}

}  // namespace tsh
