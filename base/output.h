// The output channel: everything the shell shows goes to standard output and, while
// spooling is on, into the spool file. Also the fatal exit. This is the base of the
// shell: the language and the server access print through it and include nothing above it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace tsh {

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
};

// The output channel as a sink (shell_print).
TextSink& output_channel();

// Writes `text` to standard output unless `spool_only`, and to the spool file while one
// is open. Both are buffered and flushed by flush_output(). A failed spool write is
// reported once on the console and turns spooling off. Returns 0.
int shell_print(std::string_view text, bool spool_only = false);

// Writes table data (TSH_FORMAT) to standard output and the spool file. Returns 0.
int shell_print_data(std::string_view text);

// Sends the console's text (everything but table data) to standard error from now on,
// so that standard output holds nothing but formatted tables (TSH_FORMAT_MESSAGES=stderr).
void send_console_to_stderr();

// The stream of the console's descriptor, standard output or standard error, for the line
// editor (which writes through it); the output channel itself writes the descriptors.
std::FILE* console_stream();

// Writes `text` to the console only, never to the spool file (a line break after a
// hidden entry); buffered like every other print.
void print_console_only(std::string_view text);

// True once a write or flush of standard output has failed (a full disk, a closed pipe
// with SIGPIPE ignored): the first failure was told on standard error as
// "      qubtsh error: Unable to write standard output: REASON", and the shell's exit
// status must not be 0. A write that SIGTERM or SIGHUP interrupted is not a failure.
bool standard_output_lost();

// say(t) and spool-only(t) of the statement loop.
inline void say(std::string_view text) { shell_print(text, false); }
inline void spool_only(std::string_view text) { shell_print(text, true); }

// Fatal exit: runs the fatal hook (which stops the statement libraries once), prints
// "\n      TSH Fatal Error: <message>\n\n", flushes and ends the process with status 1.
[[noreturn]] void shell_fatal(std::string_view message);

// Registers what the fatal exit runs before it prints (start-up registers the stop of
// the statement libraries); an empty hook does nothing.
void set_fatal_hook(std::function<void()> hook);

// Replaces how the fatal exit ends the process (std::exit by default) with `end`, which
// must not return (a fuzz target throws to get back to itself); null restores std::exit.
using ProcessEnd = void (*)(int status);
void set_process_end(ProcessEnd end);

// Starts spooling into `name` (same name while spooling: nothing changes).
void spool_open(std::string_view name);
// Stops spooling; returns 0.
int spool_close();

// With line editing the editor shows the prompt itself: from now on the console holds
// back the text after its last line break (the prompt being built) until the next print
// or flush, or until take_unfinished_console_line() hands it to the editor.
void hold_unfinished_console_line();

// Flushes the spool file and the console up to its last line break, and returns the
// console's unfinished last line (now no longer the console's to print).
std::string take_unfinished_console_line();

// Flushes standard output and the spool file. The one flush rule: output is buffered and
// flushed before anything that can wait (a read of the input or the console, a call into
// a client library, a child process) and before the process ends. After a SIGTERM or
// SIGHUP the flush ends the process by that signal.
void flush_output();

// Registers what the end by SIGTERM or SIGHUP runs before it flushes (the interactive
// shell restores the terminal mode and saves its history); empty: nothing.
void set_termination_cleanup(std::function<void()> cleanup);

// Makes SIGTERM and SIGHUP end the shell without losing output: the handler only notes
// the signal, and the next wait (platform/console/termination.h) or flush flushes the
// console and the spool file and re-raises it with its default action. A signal the
// shell was started with ignored (nohup) stays ignored.
void install_termination_handlers();

// One warning line on standard error, "tsh: warning: <text>", after the output so far:
// warnings never reach the spool file or a transcript on standard output.
void shell_warning(std::string_view text);

// One error line on standard error, "tsh: error: <text>", after the output so far.
void shell_error_line(std::string_view text);

// printf into a std::string; the arguments are the caller's, never user text as format.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tsh
