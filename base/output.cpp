// The output channel: console plus spool file, the spool operations, the fatal exit and
// the end by a termination signal.
#include "base/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/console/termination.h"

namespace tsh {
namespace {

// The channel that the end by SIGTERM or SIGHUP flushes. Process-wide because that end
// is reached from every wait of every layer (input reads, key reads, a child's end, the
// opens and writes that block), none of which holds the channel; set by
// install_termination_handlers, cleared when the channel goes.
OutputChannel* g_ending_channel = nullptr;

void note_termination(int signal_number) { g_termination_signal = signal_number; }

// Called outside the handler: flushes, then lets the signal end the process as it would
// have, so the exit status shows it.
[[noreturn]] void end_by_termination_signal() {
  int signal_number = g_termination_signal;
  // What is left to do is bounded local work (cleanups, the last flush); a second SIGTERM
  // or SIGHUP meanwhile abandons it and ends the shell at once.
  for (int other : {SIGTERM, SIGHUP}) {
    struct sigaction current {};
    sigaction(other, nullptr, &current);
    if (current.sa_handler == note_termination) std::signal(other, SIG_DFL);  // not an ignored one
  }
  if (g_ending_channel != nullptr) g_ending_channel->end_for_termination();
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal_number);
  _exit(128 + signal_number);
}

OutputFile::Buffering standard_output_buffering() {
  return ::isatty(STDOUT_FILENO) == 1 ? OutputFile::Buffering::kLine : OutputFile::Buffering::kFull;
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

std::string fatal_line(std::string_view message) {
  std::string line = "\n      ";
  line += kFatalErrorLabel;
  line += message;
  line += "\n\n";
  return line;
}

void TextSink::fatal(std::string_view message) {
  say(fatal_line(message));
  flush();
  std::exit(kExitFailure);
}

OutputChannel::OutputChannel()
    : standard_output_(STDOUT_FILENO, standard_output_buffering()),
      standard_error_(STDERR_FILENO, OutputFile::Buffering::kFull) {}

OutputChannel::~OutputChannel() {
  if (g_ending_channel == this) g_ending_channel = nullptr;
}

// What a write or flush of the console or standard output came to: the first failure of
// standard output, or of standard error while it holds the console's text, is noted and
// told once on standard error (which may fail again: the exit status still tells).
// Standard error is not watched otherwise. A write that SIGTERM or SIGHUP cut short is no
// failure: its rest waits for the last flush, and the print or flush that made it ends
// the shell once everything it had to write is placed.
void OutputChannel::settle(OutputFile& file, OutputFile::Outcome outcome) {
  if (outcome != OutputFile::Outcome::kFailed || standard_output_lost_) return;
  const char* lost = nullptr;
  if (file.fd() == STDOUT_FILENO) lost = text::kStandardOutputLost;
  if (file.fd() == STDERR_FILENO && on_stderr_) lost = text::kStandardErrorLost;
  if (lost == nullptr) return;
  standard_output_lost_ = true;
  std::fprintf(stderr, "%s\n", error_text(lost, std::strerror(file.error())).c_str());
  std::fflush(stderr);
}

// Writes what the console holds back, before newer text or a flush.
void OutputChannel::release_unfinished() {
  if (unfinished_.empty()) return;
  write_console(unfinished_);
  unfinished_.clear();
}

void OutputChannel::print_to_console(std::string_view text) {
  if (!hold_unfinished_) {
    write_console(text);
    return;
  }
  std::size_t last_break = text.rfind('\n');
  if (last_break == std::string_view::npos) {
    unfinished_.append(text);
    return;
  }
  release_unfinished();
  write_console(text.substr(0, last_break + 1));
  unfinished_.assign(text.substr(last_break + 1));
}

void OutputChannel::report_spool(const char* what) {
  ++spool_failures_;
  print(error_text(text::kSpoolFailed, what, spool_name_.c_str()) + "\n", false);
}

// The first failed write turns spooling off and says so on the console, on a line of its
// own. A write that SIGTERM or SIGHUP cut short is no write error (see settle).
void OutputChannel::settle_spool(OutputFile::Outcome outcome) {
  if (outcome != OutputFile::Outcome::kFailed) return;
  std::unique_ptr<OutputFile> file = std::move(spool_);
  file->close();  // what it still buffers is dropped with it
  if (line_open_) print("\n", false);
  report_spool("write");
}

// Writes to the spool file; the first failure ends spooling.
void OutputChannel::write_spool(std::string_view text) {
  if (spool_) settle_spool(spool_->write(text));
}

void OutputChannel::print_any(std::string_view text, bool spool_only) {
  if (!spool_only) {
    print_to_console(text);
    if (!text.empty()) line_open_ = text.back() != '\n';
  }
  write_spool(text);
  end_if_termination_requested();
}

void OutputChannel::data(std::string_view text) {
  if (!on_stderr_) {
    print(text, false);
    return;
  }
  write_to(standard_output_, text);
  write_spool(text);
  end_if_termination_requested();
}

// Both files, the spool file first: a failure there prints a line that must reach the
// console too.
void OutputChannel::flush() {
  if (spool_) settle_spool(spool_->flush());
  release_unfinished();
  if (on_stderr_) settle(standard_error_, standard_error_.flush());
  settle(standard_output_, standard_output_.flush());
  end_if_termination_requested();
}

void OutputChannel::fatal(std::string_view message) {
  if (fatal_hook_) fatal_hook_();
  print(fatal_line(message), false);
  flush();
  if (process_end_ != nullptr) process_end_(kExitFailure);
  std::exit(kExitFailure);
}

void OutputChannel::print_console_only(std::string_view text) { write_console(text); }

void OutputChannel::send_console_to_stderr() { on_stderr_ = true; }

std::FILE* OutputChannel::console_stream() const { return on_stderr_ ? stderr : stdout; }

std::string OutputChannel::take_unfinished_console_line() {
  std::string line = std::move(unfinished_);
  unfinished_.clear();
  flush();
  return line;
}

// One line on standard error after everything printed so far.
void OutputChannel::notice(const char* kind, std::string_view text) {
  flush();
  std::fprintf(stderr, "tsh: %s: %.*s\n", kind, static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

void OutputChannel::warning(std::string_view text) { notice("warning", text); }

void OutputChannel::error_line(std::string_view text) { notice("error", text); }

void OutputChannel::spool_close() {
  if (!spool_) return;
  // What is still buffered is written first: a failure there is a write error.
  OutputFile::Outcome flushed = spool_->flush();
  end_if_termination_requested();  // a rest left by the signal goes out with the last flush
  if (flushed == OutputFile::Outcome::kFailed) {
    settle_spool(flushed);
    return;
  }
  std::unique_ptr<OutputFile> file = std::move(spool_);
  if (file->close() == OutputFile::Outcome::kFailed) report_spool("close");
}

void OutputChannel::spool_open(std::string_view name) {
  if (spool_ && name == spool_name_) return;
  spool_close();
  spool_name_.assign(name);
  if (name.size() > kSpoolNameMax || name.find('\0') != std::string_view::npos) {
    report_spool("open");
    return;
  }
  // Not inherited by shell escapes; a FIFO nobody reads is a wait that SIGTERM ends.
  int fd =
      open_unless_terminated(spool_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    report_spool("open");
    return;
  }
  spool_ = std::make_unique<OutputFile>(fd, OutputFile::Buffering::kFull);
}

// The last flush before the end by a termination signal: the spool file, then the
// console, each taking only what its reader takes now; nothing is reported, the shell
// is ending by the signal.
void OutputChannel::end_for_termination() {
  // Each once, even if a cleanup waits or flushes again.
  std::vector<std::function<void()>> cleanups = std::move(termination_cleanups_);
  termination_cleanups_.clear();
  for (auto cleanup = cleanups.rbegin(); cleanup != cleanups.rend(); ++cleanup) (*cleanup)();
  if (spool_) spool_->flush_without_waiting();
  std::string unfinished = std::move(unfinished_);
  unfinished_.clear();
  console_file().write(unfinished);
  if (on_stderr_) standard_error_.flush_without_waiting();
  standard_output_.flush_without_waiting();
}

void install_termination_handlers(OutputChannel& channel) {
  g_ending_channel = &channel;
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

}  // namespace tsh
