// The texts of the shell's own error lines, each named once. Every one is shown after
// TSH_ERROR_PREFIX; the blank lines around a line are the caller's, as each place frames
// it. The server's messages and the statement error table (language/messages.cpp) are
// elsewhere.
#pragma once

// What starts every error line of the shell's own.
#define TSH_ERROR_PREFIX "      qubtsh error: "

#include <cinttypes>

namespace tsh::text {

// A statement for the server, or a logout, with no session open.
inline constexpr const char* kNotLoggedIn = "Not logged in to Qubeon";
// The server no longer knows the session (status 110).
inline constexpr const char* kInvalidSession = "Invalid TavL Session ID";
// The bare login statement in a script.
inline constexpr const char* kOnlyInteractive = "This is only available in interactive mode.";
// An assignment to $0.
inline constexpr const char* kRefusedZero = "Can't set the value of $0.";
// Ctrl-C while a table prints: where its rows stop.
inline constexpr const char* kOutputCut = "Output interrupted: the remaining rows were not printed";
// printf formats; the arguments are named after each.
inline constexpr const char* kCantOpenScript = "can't open file %s%s";   // name, ": why" or ""
inline constexpr const char* kCantCloseScript = "can't close file: %s";  // name
inline constexpr const char* kScriptsTooDeep = "scripts nested deeper than %d levels";  // depth
inline constexpr const char* kSpoolFailed = "Unable to %s log file %s";  // open/write/close, name
inline constexpr const char* kSpoolRefused = "Unable to open log file %s: %s";  // name, why
inline constexpr const char* kLoginAbandoned = "Login abandoned: %s";           // why
inline constexpr const char* kPasswordChangeAbandoned = "Password change abandoned: %s";  // why
inline constexpr const char* kCantStartShell = "Could not start the shell %s: %s";  // path, why
inline constexpr const char* kScriptUnreadable = "Could not open file for reading: %s";    // path
inline constexpr const char* kStandardOutputLost = "Unable to write standard output: %s";  // why
inline constexpr const char* kStandardErrorLost = "Unable to write standard error: %s";    // why
// A session the library did not destroy: it may stay open on the server.
inline constexpr const char* kSessionNotClosed =
    "The server session could not be closed: %s returned %d";  // call, status
// A result table the library stopped delivering before its end (110 is kInvalidSession).
inline constexpr const char* kResultIncomplete =
    "Result incomplete: %s returned %d";  // call, status
inline constexpr const char* kResultWithoutColumns =
    "Result incomplete: %s returned no column descriptions";  // call
// Why a login or a password change goes no further.
inline constexpr const char* kInterrupted = "interrupted";
inline constexpr const char* kNoTerminalPassword = "no password could be read from the terminal";
// Restricted mode.
inline constexpr const char* kShellEscapeRefused =
    "The shell escape is not allowed in restricted mode";
// The manual page is missing.
inline constexpr const char* kNoHelp = "Can't find help";

// Batch jobs (TSH_ON_ERROR).
inline constexpr const char* kStoppedAtFailure =
    "Stopped at the first failure: %s, status %d";  // where, status
inline constexpr const char* kFailuresReported =
    "%" PRIu64 " statement(s) failed; the first at %s, status %d";  // count, where, status

// Fatal exits met in more than one place (shown after "TSH Fatal Error: ").
inline constexpr const char* kLibraryStartFailed = "Failed to initialize TavL";
inline constexpr const char* kNoFreeSession = "All TavL sessions are currently in use";

}  // namespace tsh::text
