// The output channel: everything the shell shows goes to standard output and, while
// spooling is on, into the spool file. Also the fatal exit.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tsh {

// Writes `text` to standard output unless `spool_only`, and to the spool file (flushed
// at once) while one is open. A failed spool write is reported once on the console and
// turns spooling off. Returns 0.
int shell_print(std::string_view text, bool spool_only = false);

// say(t) and spool-only(t) of the statement loop.
inline void say(std::string_view text) { shell_print(text, false); }
inline void spool_only(std::string_view text) { shell_print(text, true); }

// Fatal exit: stops the statement libraries (once), prints
// "\n      TSH Fatal Error: <message>\n\n" and ends the process with status 1.
[[noreturn]] void shell_fatal(std::string_view message);

// Starts spooling into `name` (same name while spooling: nothing changes).
void spool_open(std::string_view name);
// Stops spooling; returns 0.
int spool_close();

// Flushes standard output; done before every read of input and before commands run.
void flush_console();

// printf into a std::string; the arguments are the caller's, never user text as format.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tsh
