// The output channel: everything the shell shows goes to standard output and, while
// spooling is on, into the spool file. Also the fatal exit. This is the base of the
// shell: every layer prints through a sink handed to it and includes nothing above it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_file.h"
#include "base/shell_texts.h"
#include "platform/console/termination.h"

namespace tsh {

// Exit statuses of the shell's own making; a run otherwise ends with the status of its
// last statement or exit statement.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;        // a fatal error, lost output, a bad option
inline constexpr int kExitInternalError = 2;  // the scanner's internal error

// Where printed text goes: the output channel in the shell, a string in tests.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Writes `text` to the console unless `spool_only`, and to the spool file if one is open.
  virtual void print(std::string_view text, bool spool_only) = 0;
  void say(std::string_view text) { print(text, false); }
  void spool_only(std::string_view text) { print(text, true); }
  // Writes a formatted result table (TSH_FORMAT): to standard output and the spool file,
  // also when the rest of the console's text goes to standard error.
  virtual void data(std::string_view text) { say(text); }
  // Writes out what is buffered: before anything that can wait.
  virtual void flush() {}
  // Fatal exit: prints "\n      TSH Fatal Error: <message>\n\n", flushes and ends the
  // process with kExitFailure. The channel first stops the statement libraries.
  [[noreturn]] virtual void fatal(std::string_view message);
};

// What the fatal exit's line says before its message.
inline constexpr const char* kFatalErrorLabel = "TSH Fatal Error: ";

// The line of the fatal exit: "\n      TSH Fatal Error: <message>\n\n".
std::string fatal_line(std::string_view message);

// Longest spool file name the channel opens; a longer one is refused rather than cut.
inline constexpr std::size_t kSpoolNameMax = 255;

// The output channel of one run of the shell: the console (standard output, or standard
// error for everything but table data) and the spool file. Both are buffered and flushed
// by flush(); a failed spool write is reported once on the console and turns spooling
// off. The shell is single-threaded: nothing here locks.
class OutputChannel final : public TextSink {
 public:
  OutputChannel();
  ~OutputChannel() override;
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  void print(std::string_view text, bool spool_only) override {
    // The common case, kept inline: console text to a fully buffered standard output
    // that takes it, no spool file, no line held back.
    if (!spool_only && !hold_unfinished_ && spool_ == nullptr && !text.empty() &&
        console_file().append_if_room(text)) {
      line_open_ = text.back() != '\n';
      end_if_termination_requested();
      return;
    }
    print_any(text, spool_only);
  }
  void data(std::string_view text) override;

  // The one flush rule: output is buffered and flushed before anything that can wait (a
  // read of the input or the console, a call into a client library, a child process) and
  // before the process ends. After a SIGTERM or SIGHUP the flush ends the process by that
  // signal.
  void flush() override;

  // Runs the fatal hook (which stops the statement libraries once), prints the fatal
  // line, flushes and ends the process with kExitFailure (or as set_process_end says).
  [[noreturn]] void fatal(std::string_view message) override;

  // Writes `text` to the console only, never to the spool file (a line break after a
  // hidden entry); buffered like every other print.
  void print_console_only(std::string_view text);

  // Sends the console's text (everything but table data) to standard error from now on,
  // so that standard output holds nothing but formatted tables (TSH_FORMAT_MESSAGES=stderr).
  void send_console_to_stderr();
  // The stream of the console's descriptor, standard output or standard error, for the
  // line editor (which writes through it); the channel itself writes the descriptors.
  std::FILE* console_stream() const;

  // True once a write or flush of standard output has failed (a full disk, a closed pipe
  // with SIGPIPE ignored), or one of standard error while it holds the console's text
  // (TSH_FORMAT_MESSAGES=stderr): the first failure was told on standard error as
  // "      qubtsh error: Unable to write standard output: REASON" (or "standard error"),
  // and the shell's exit status must not be kExitSuccess. A write that SIGTERM or SIGHUP
  // interrupted is not a failure.
  bool standard_output_lost() const { return standard_output_lost_; }
  // True when what the console got last does not end with a line break (a prompt).
  bool line_open() const { return line_open_; }
  // How many times a spool file could not be opened, written or closed so far.
  std::uint32_t spool_failures() const { return spool_failures_; }

  // With line editing the editor shows the prompt itself: from now on the console holds
  // back the text after its last line break (the prompt being built) until the next print
  // or flush, or until take_unfinished_console_line() hands it to the editor.
  void hold_unfinished_console_line() { hold_unfinished_ = true; }
  // Flushes the spool file and the console up to its last line break, and returns the
  // console's unfinished last line (now no longer the console's to print).
  std::string take_unfinished_console_line();

  // Starts spooling into `name` (same name while spooling: nothing changes).
  void spool_open(std::string_view name);
  // Stops spooling.
  void spool_close();

  // One warning line on standard error, "tsh: warning: <text>", after the output so far:
  // warnings never reach the spool file or a transcript on standard output.
  void warning(std::string_view text);
  // One error line on standard error, "tsh: error: <text>", after the output so far.
  void error_line(std::string_view text);

  // What the fatal exit runs before it prints (start-up registers the stop of the
  // statement libraries); an empty hook does nothing.
  void set_fatal_hook(std::function<void()> hook) { fatal_hook_ = std::move(hook); }
  // Replaces how the fatal exit ends the process (std::exit by default) with `end`, which
  // must not return (a fuzz target throws to get back to itself); null restores std::exit.
  using ProcessEnd = void (*)(int status);
  void set_process_end(ProcessEnd end) { process_end_ = end; }
  // Adds what the end by SIGTERM or SIGHUP runs before it flushes (the interactive shell
  // restores the terminal mode and saves its history; a run log gets its last record);
  // the cleanups run last added first. pop_termination_cleanup removes the last one.
  void push_termination_cleanup(std::function<void()> cleanup) {
    termination_cleanups_.push_back(std::move(cleanup));
  }
  void pop_termination_cleanup() {
    if (!termination_cleanups_.empty()) termination_cleanups_.pop_back();
  }

  // The end by a termination signal: the cleanup, then a last flush that takes only what
  // the readers take now (a full pipe or a FIFO nobody reads cannot hold the shell).
  void end_for_termination();

 private:
  OutputFile& console_file() { return on_stderr_ ? standard_error_ : standard_output_; }
  void settle(OutputFile& file, OutputFile::Outcome outcome);
  void write_to(OutputFile& file, std::string_view text) { settle(file, file.write(text)); }
  void write_console(std::string_view text) { write_to(console_file(), text); }
  void release_unfinished();
  void print_to_console(std::string_view text);
  void print_any(std::string_view text, bool spool_only);
  void settle_spool(OutputFile::Outcome outcome);
  void write_spool(std::string_view text);
  void report_spool(const char* what);
  void notice(const char* kind, std::string_view text);

  // Standard output: line-buffered on a terminal, in 64 KiB writes otherwise.
  OutputFile standard_output_;
  // Standard error as the console (TSH_FORMAT_MESSAGES=stderr): buffered like standard
  // output, flushed by the same rule.
  OutputFile standard_error_;
  bool on_stderr_ = false;             // the console's text goes to standard error
  bool line_open_ = false;             // what the console got does not end with a line break
  bool hold_unfinished_ = false;       // line editing: the unfinished last line is held back
  std::string unfinished_;             // text after the last line break, not yet written
  bool standard_output_lost_ = false;  // a write or flush of the console's output failed
  std::unique_ptr<OutputFile> spool_;  // the spool file, or none
  std::string spool_name_;             // name under which it was last opened
  std::uint32_t spool_failures_ = 0;   // spool files that could not be opened, written, closed
  std::function<void()> fatal_hook_;
  ProcessEnd process_end_ = nullptr;
  std::vector<std::function<void()>> termination_cleanups_;
};

// Makes SIGTERM and SIGHUP end the shell without losing output: the handler only notes
// the signal, and the next wait (platform/console/termination.h) or flush of `channel`
// flushes the console and the spool file and re-raises it with its default action. A
// signal the shell was started with ignored (nohup) stays ignored.
void install_termination_handlers(OutputChannel& channel);

// printf into a std::string; the arguments are the caller's, never user text as format.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An error line of the shell's own without its line break: TSH_ERROR_PREFIX, then
// `format` (one of shell_texts.h) filled with `arguments`.
template <typename... Arguments>
std::string error_text(const char* format, Arguments... arguments) {
  std::string line = TSH_ERROR_PREFIX;
  if constexpr (sizeof...(Arguments) == 0) {
    line += format;
  } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    line += strprintf(format, arguments...);
#pragma GCC diagnostic pop
  }
  return line;
}

}  // namespace tsh
