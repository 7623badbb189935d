// Server sessions: which statement library serves the connection, opening a session
// for the parse record's user, password and host, closing it, and stopping the
// libraries at the end.
#pragma once

#include <cstdint>

#include "server/qubtavl.h"

namespace tsh {

// Process-wide library state.
struct LibraryState {
  bool legacy_server = false;           // the last login's server is below release 6.5
  bool both_libraries_started = false;  // the second generation has been started too
  bool libraries_stopped = false;       // the libraries have been stopped; never again
  bool loop_non_interactive = false;    // the statement loop's copy of its mode flag
  char logged_in_user[32] = {};         // at most 31 characters and a NUL
};
extern LibraryState g_library;

// The connection that the statement loop levels share.
struct Session {
  bool logged_in = false;    // a server session is open
  std::uint16_t id = 0;      // its identifier
  TavLSessionState record{}; // state exchanged with the current statement library
};

// Opens a session for g_parse's first_text (user), second_text (password) and
// third_text (host); failures are reported through the server's messages.
void open_session(Session& session, bool non_interactive);

// Ends the open session through the library that serves it.
void close_session(Session& session);

// Stops the statement libraries by the stop rule, at most once per run.
void stop_statement_libraries();

}  // namespace tsh
