// Server sessions: the short core login that tells the server's release, the choice and
// start of the statement library generation, opening a session (with the password change
// the server may demand), running a statement, closing the session, and stopping the
// libraries at the end. `Server` is the one gateway through which the shell reaches the
// server: everything it needs is given to it, nothing is read from elsewhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/output.h"
#include "language/secure_text.h"
#include "language/string_list.h"
#include "server/client_library.h"
#include "server/hidden_input.h"
#include "server/printers.h"
#include "server/statement_tally.h"

namespace tsh {

// Which statement libraries run; one record for the whole run.
struct LibraryState {
  bool legacy_server = false;           // the last login's server is below release 6.5
  bool both_libraries_started = false;  // the second generation has been started too
  bool libraries_stopped = false;       // the libraries have been stopped; never again
};

// The connection that the statement loop levels share.
struct Session {
  bool logged_in = false;     // a server session is open
  std::uint16_t id = 0;       // its identifier, set by the library's session creation
  TavLSessionState record{};  // state exchanged with the current statement library
  char user_name[32] = {};    // the logged-in user name: at most 31 characters and a NUL
};

// User name, password and host of a login: the parse record's first, second and third
// texts. A password changed at the core login replaces the password.
struct Credentials {
  SecureText& user;
  SecureText& password;
  SecureText& host;
};

// How a login may talk to the user.
struct LoginMode {
  bool non_interactive = false;  // statements come from a file: no dialogue at session creation
  bool loop_non_interactive = false;  // the statement loop's mode (0 before the loop runs):
                                      // no dialogue at the core login when set
};

class Server {
 public:
  // `cut_requested` tells the printers to stop printing a table's rows (none: never).
  Server(ClientLibrary& library, TextSink& out, Console& console,
         CutRequest cut_requested = nullptr)
      : library_(library), out_(out), console_(console), cut_requested_(cut_requested) {}

  // Starts the current statement library (start-up); false when it does not start.
  bool start_current_library();

  // Opens a session for the credentials (an empty host becomes the loopback address).
  // Refusals are reported through the server's messages; no free session and a library
  // that cannot be started are fatal.
  void open_session(Session& session, const Credentials& credentials, LoginMode mode,
                    const PrintSettings& settings);

  // Ends the open session through the library that serves it; a destruction that fails
  // otherwise than for a session the server has lost is one error line.
  void close_session(Session& session);

  // Sends a statement (in the console's code page) to the library that serves the
  // session; returns the library's status (110: invalid session).
  int execute(Session& session, std::string_view text);

  // Prints what a statement that returned `status` (below 110) produced.
  void print_statement_results(Session& session, int status, const PrintSettings& settings);

  // Stops the statement libraries by the stop rule, at most once per run.
  void stop_statement_libraries();

  // Empties the held-message list and the tally (before every statement).
  void clear_held_messages() {
    held_.clear();
    tally_.clear();
  }

  // What the server sent since clear_held_messages: rows printed and messages by level.
  const StatementTally& tally() const { return tally_; }

  // How the printers write texts of the shell's locale as JSON (start-up, once the
  // locales are open; until then texts are taken as UTF-8).
  void set_json_text(const JsonText& json) { json_ = json; }

  const LibraryState& state() const { return state_; }

 private:
  struct CoreOutcome {
    int status = 0;          // the last core status
    bool abandoned = false;  // the password dialogue could not be held: log in no further
  };

  CoreOutcome core_login(const Credentials& credentials, bool dialogue_allowed);
  void apply_version_rule(std::int32_t release, std::int32_t version);
  void start_library_if_needed(bool previous_generation);
  void open_legacy_session(Session& session, const Credentials& credentials, LoginMode mode,
                           const PrintSettings& settings);
  void open_current_session(Session& session, const Credentials& credentials, LoginMode mode,
                            const PrintSettings& settings);
  void change_password(Session& session, const Credentials& credentials,
                       const PrintSettings& settings);
  void mark_logged_in(Session& session, const SecureText& user);
  void print_session_messages(Session& session, const PrintSettings& settings);
  PrintContext print_context(const PrintSettings& settings) {
    return PrintContext{library_, out_, held_, settings, cut_requested_, json_, &tally_};
  }

  ClientLibrary& library_;  // the three client libraries
  TextSink& out_;           // console and spool file
  Console& console_;        // hidden input for the password dialogues
  CutRequest cut_requested_;  // Ctrl-C while a table prints
  LibraryState state_;      // which libraries run
  StringList held_;         // server messages held back while a table prints
  StatementTally tally_;    // rows and messages of the statement now carried out
  JsonText json_;           // texts of the shell's locale into JSON
};

}  // namespace tsh
