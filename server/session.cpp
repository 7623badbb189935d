// Login and server sessions: the core login that tells the server's release, the start
// of the second library generation, session creation with its outcomes, the password
// change, statements, and the library stop rule.
#include "server/session.h"

#include <cstring>

#include "platform/codepage.h"
#include "server/password_dialogue.h"

namespace tsh {
namespace {

// Used by open_session in place of an empty host, so the core login and the session both go to the
// local machine.
constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr unsigned kCurrentReleaseFloor = 650;  // release 6.5: release*100 + version*10

// The core library's message callback: the shell takes no messages from it.
int ignore_core_message() { return 0; }

QubInitRecord core_init_record() {
  QubInitRecord init{};
  init.api_version = QUB_API_VERSION;
  init.callback = ignore_core_message;
  return init;
}

// The core login's out-parameters: its list is freed and its context logged out.
struct CoreLogin {
  std::int32_t count = 0;
  void* list = nullptr;
  QubContext context = nullptr;
};

}  // namespace

bool Server::start_current_library() {
  unsigned char block[TAVL_INIT_BLOCK_SIZE] = {};
  return library_.TavLInit(block) == 0;
}

// Only ever sets legacy_server, never clears it; core_login clears it first. For example, release
// 6 version 4 gives 600 + 40 = 640, below the floor, so the server is legacy, while release 7
// version 0 gives 700 and leaves it current.
void Server::apply_version_rule(std::int32_t release, std::int32_t version) {
  auto value = static_cast<std::uint16_t>(static_cast<std::uint32_t>(release) * 100 +
                                          static_cast<std::uint32_t>(version) * 10);
  if (value < kCurrentReleaseFloor) state_.legacy_server = true;
}

// Initialises the core library, logs in, and on an expired password may run the dialogue and log
// in again with the new one. It then reads the release from whichever login is current, logs that
// context out, frees both lists and terminates the instance. Its only lasting effects are
// legacy_server and, after a successful change, the stored password.
Server::CoreOutcome Server::core_login(const Credentials& credentials, bool dialogue_allowed) {
  // Each login decides the generation anew; if the login or the version call fails, the flag stays
  // false and the current generation is assumed.
  state_.legacy_server = false;
  QubInitRecord init = core_init_record();
  QubInstance instance = nullptr;
  CoreOutcome outcome;
  outcome.status = library_.QubInit(&init, &instance);
  // A failed QubInit returns before any login, so there is nothing to free and QubTerm is not
  // called.
  if (outcome.status != 0) return outcome;
  const char* host = credentials.host.c_str();
  const char* user = credentials.user.c_str();
  CoreLogin first;
  CoreLogin second;
  CoreLogin* logged_in = &first;
  outcome.status = library_.QubLogin(instance, host, user, credentials.password.c_str(),
                                     &first.count, &first.list, &first.context);
  if (outcome.status == QUB_PASSWORD_EXPIRED && dialogue_allowed) {
    PasswordEntries entries;
    if (!hold_password_dialogue(console_, out_, entries)) {
      // An abandoned dialogue skips the version read, and open_session and change_password then
      // return without opening a session.
      outcome.abandoned = true;
    } else {
      outcome.status = library_.QubLoginSetPassword(
          instance, host, user, entries.old_password.c_str(), entries.new_password.c_str(),
          &second.count, &second.list, &second.context);
      if (outcome.status == 0) {
        wipe(credentials.password);
        // Later session creation in open_session passes credentials.password, so it must carry the
        // password the server now accepts.
        credentials.password = entries.new_password;
      }
      // Switches even when the change failed; the nonzero status then keeps the version read and
      // logout from running on that context.
      logged_in = &second;
    }
  }
  if (outcome.status == 0 && !outcome.abandoned) {
    std::int32_t release = 0, version = 0, revision = 0;
    outcome.status = library_.QubGetVersion(logged_in->context, &release, &version, &revision);
    if (outcome.status == 0) apply_version_rule(release, version);
    // The context of a login is always logged out, even when the version call failed.
    library_.QubLogout(logged_in->context);
  }
  // Both lists are freed: the one of the first login too when the password was changed.
  for (CoreLogin* login : {&first, &second}) {
    if (login->list != nullptr) library_.QubFree(instance, login->list);
  }
  // Reached on every path after a successful QubInit, so the instance is always terminated.
  library_.QubTerm(instance);
  return outcome;
}

void Server::start_library_if_needed(bool previous_generation) {
  // Acts only when the core login changed the generation since the caller noted it, and only until
  // both_libraries_started is set.
  if (state_.both_libraries_started || state_.legacy_server == previous_generation) return;
  int result = 0;
  if (state_.legacy_server) {
    result = library_.TavlStart();
    // On failure, legacy_server is set back to the value it had before the core login, so it names
    // the generation in use before.
    if (result != 0) state_.legacy_server = false;
  } else {
    // Maps the bool to a status so that both branches share the failure handling below.
    result = start_current_library() ? 0 : 1;
    if (result != 0) state_.legacy_server = previous_generation;
  }
  if (result != 0) out_.fatal(text::kLibraryStartFailed);
  state_.both_libraries_started = true;
}

void Server::mark_logged_in(Session& session, const SecureText& user) {
  // Zeroing first and copying at most size - 1 bytes keeps the name NUL-terminated; a longer user
  // name is truncated.
  std::memset(session.user_name, 0, sizeof session.user_name);
  std::strncpy(session.user_name, user.c_str(), sizeof session.user_name - 1);
  session.logged_in = true;
}

void Server::print_session_messages(Session& session, const PrintSettings& settings) {
  PrintContext context = print_context(settings);
  if (state_.legacy_server) {
    print_legacy_results(context, session.id, true);
  } else {
    print_current_results(context, session.id, session.record, true);
  }
}

void Server::open_legacy_session(Session& session, const Credentials& credentials, LoginMode mode,
                                 const PrintSettings& settings) {
  // When the password must change in non-interactive mode, the code falls through: the session is
  // not marked logged in, but its messages are still printed.
  int result = library_.TavlSessionCreate(credentials.user.c_str(), credentials.password.c_str(),
                                          credentials.host.c_str(), &session.id);
  if (result == TAVL_LEGACY_NO_FREE_SESSION) out_.fatal(text::kNoFreeSession);
  if (result == TAVL_LEGACY_PASSWORD_MUST_CHANGE && !mode.non_interactive) {
    change_password(session, credentials, settings);
    return;
  }
  if (result == 0) mark_logged_in(session, credentials.user);
  print_session_messages(session, settings);
}

void Server::open_current_session(Session& session, const Credentials& credentials, LoginMode mode,
                                  const PrintSettings& settings) {
  int result =
      library_.TavLSessionCreate(credentials.host.c_str(), credentials.user.c_str(),
                                 credentials.password.c_str(), &session.record, &session.id);
  // The outcome is taken from the state record the call filled, not from its return value, which
  // only decides logged_in below.
  if (session.record.number == TAVL_STATUS_NO_FREE_SESSION) out_.fatal(text::kNoFreeSession);
  if (session.record.number == TAVL_STATUS_PASSWORD_MUST_CHANGE) {
    // Without a console, the messages are printed and nothing else is done: the session stays
    // logged out.
    if (mode.non_interactive) {
      print_session_messages(session, settings);
    } else {
      change_password(session, credentials, settings);
    }
    return;
  }
  if (result == 0) mark_logged_in(session, credentials.user);
  print_session_messages(session, settings);
}

void Server::open_session(Session& session, const Credentials& credentials, LoginMode mode,
                          const PrintSettings& settings) {
  // Noted before core_login can change the flag, so start_library_if_needed can see whether the
  // server's generation changed.
  bool previous_generation = state_.legacy_server;
  if (credentials.host.empty()) {
    wipe(credentials.host);
    credentials.host = kLoopbackHost;
  }
  // Clears what a previous session left in the record, such as its outcome number and
  // new_password.
  session.record = TavLSessionState{};
  // The password dialogue during the core login is offered unless the mode forbids it.
  if (core_login(credentials, !mode.loop_non_interactive).abandoned) return;
  start_library_if_needed(previous_generation);
  if (state_.legacy_server) {
    open_legacy_session(session, credentials, mode, settings);
  } else {
    open_current_session(session, credentials, mode, settings);
  }
}

void Server::change_password(Session& session, const Credentials& credentials,
                             const PrintSettings& settings) {
  bool previous_generation = state_.legacy_server;
  PasswordEntries entries;
  if (!hold_password_dialogue(console_, out_, entries)) return;
  session.record = TavLSessionState{};
  // The current library reads the new password through the record, so it points into entries,
  // which live only in this call.
  session.record.new_password = entries.new_password.data();
  // The core login uses the password given at login, not the one typed in the dialogue.
  if (core_login(credentials, true).abandoned) {
    session.record.new_password = nullptr;
    return;
  }
  start_library_if_needed(previous_generation);
  int result = 0;
  if (state_.legacy_server) {
    // The legacy library changes the password directly; the current one creates the session with
    // the old password while the record carries the new one.
    result = library_.TavlChangePassword(credentials.host.c_str(), credentials.user.c_str(),
                                         entries.old_password.c_str(), entries.new_password.c_str(),
                                         &session.id);
  } else {
    result = library_.TavLSessionCreate(credentials.host.c_str(), credentials.user.c_str(),
                                        entries.old_password.c_str(), &session.record, &session.id);
  }
  // The entries are wiped when this returns: the record must not point at them.
  session.record.new_password = nullptr;
  if (result == 0) mark_logged_in(session, credentials.user);
  print_session_messages(session, settings);
}

void Server::close_session(Session& session) {
  // Only names the function in the warning below.
  const char* function = state_.legacy_server ? "TavlSessionDestroy" : "TavLSessionDestroy";
  int result = state_.legacy_server ? library_.TavlSessionDestroy(session.id)
                                    : library_.TavLSessionDestroy(session.id);
  // A session the server has lost (110) is closed; any other failure may leave it open
  // there, holding one of the server's sessions.
  if (result != 0 && result != TAVL_STATUS_INVALID_SESSION) {
    out_.say("\n" + error_text(text::kSessionNotClosed, function, result) + "\n");
  }
  // Cleared whatever the destroy returned, so the shell never tries to close the same session
  // twice.
  session.logged_in = false;
}

int Server::execute(Session& session, std::string_view text) {
  // The conversion writes exactly text.size() bytes into a buffer of that length.
  SecureText converted(text.size(), '\0');
  OemToCharBuffA(text.data(), converted.data(), static_cast<std::uint32_t>(text.size()));
  if (state_.legacy_server) return library_.TavlExec(session.id, converted.c_str());
  return library_.TavLExec(session.id, converted.c_str(), 0);
}

void Server::print_statement_results(Session& session, int status, const PrintSettings& settings) {
  PrintContext context = print_context(settings);
  // Only for a status below 2 and a result with columns are these messages printed before the
  // results.
  if (status < 2 && session.record.column_count != 0) {
    print_current_messages(context, session.id, session.record, 1, true);
  }
  if (state_.legacy_server) {
    print_legacy_results(context, session.id, false);
  } else {
    print_current_results(context, session.id, session.record, false);
  }
}

void Server::stop_statement_libraries() {
  // Repeated calls from the run's end, an exit statement or a fatal error stop the libraries only
  // once.
  if (state_.libraries_stopped) return;
  // Once both generations have been started, both must be shut down; otherwise only the one in use
  // is.
  if (state_.both_libraries_started) {
    library_.TavlStop();
    library_.TavLTerm();
  } else if (state_.legacy_server) {
    library_.TavlStop();
  } else {
    library_.TavLTerm();
  }
  state_.libraries_stopped = true;
}

}  // namespace tsh
