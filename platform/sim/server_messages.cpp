// The wording of the simulated server's own messages.
#include "platform/sim/server_messages.h"

#include <string>

namespace qubsim {
namespace {

// Every message in this file is built here, with MessagePoint::exec as its point; statement_done
// is the only one that then sets another point.
Message make(std::int32_t level, std::int32_t number, std::string text) {
  Message message;
  message.level = level;
  message.number = number;
  message.text = std::move(text);
  message.at = MessagePoint::exec;
  return message;
}

// Copies a view into a std::string so that the texts below can be joined with operator+, which
// std::string offers for strings and literals but not for string_view.
std::string str(std::string_view text) { return std::string(text); }

}  // namespace

// The session number is written in decimal: session 3 for user ann on host h reads "Session 3
// opened for user ann on h".
Message session_opened(unsigned session, std::string_view user, std::string_view host) {
  return make(
      kLevelInfo, kSessionOpened,
      "Session " + std::to_string(session) + " opened for user " + str(user) + " on " + str(host));
}
// The text names the user but not which of the user name or the password was wrong.
Message login_refused(std::string_view user) {
  return make(kLevelError, kLoginRefused,
              "Login refused for user " + str(user) + ": wrong user name or password");
}
Message unknown_host(std::string_view host) {
  return make(kLevelError, kUnknownHost, "No server answers at host " + str(host));
}
Message world_unreadable() {
  return make(kLevelError, kWorldUnreadable, "The server world could not be read");
}
Message other_library(std::string_view host) {
  return make(kLevelError, kOtherLibrary,
              "Server at " + str(host) + " needs the other statement library");
}
// The number depends on the library generation: current takes kCurrentNoFreeSession, any other
// kLegacyNoFreeSession; the text is the same for both.
Message no_free_session(std::string_view host, Generation generation) {
  std::int32_t number =
      generation == Generation::current ? kCurrentNoFreeSession : kLegacyNoFreeSession;
  return make(kLevelError, number, "No free session on the server at " + str(host));
}
// As with no_free_session, only the number follows the generation, so each library sees its own
// must-change code.
Message password_must_change(std::string_view user, Generation generation) {
  std::int32_t number = generation == Generation::current ? kCurrentMustChange : kLegacyMustChange;
  return make(kLevelError, number, "The password of user " + str(user) + " must be changed");
}
Message empty_new_password() {
  return make(kLevelError, kEmptyNewPassword, "The new password must not be empty");
}
Message library_not_started() {
  return make(kLevelError, kLibraryNotStarted, "The statement library has not been started");
}
Message user_created(std::string_view name) {
  return make(kLevelInfo, kUserCreated, "User " + str(name) + " created");
}
Message user_exists(std::string_view name) {
  return make(kLevelError, kUserExists, "User " + str(name) + " already exists");
}
Message user_dropped(std::string_view name) {
  return make(kLevelInfo, kUserDropped, "User " + str(name) + " dropped");
}
Message no_such_user(std::string_view name) {
  return make(kLevelError, kNoSuchUser, "User " + str(name) + " does not exist");
}
// The point the caller passes replaces the exec point that make set, so the same wording can be
// reported at any point of a statement.
Message statement_done(MessagePoint at) {
  Message message = make(kLevelInfo, kStatementDone, "Statement done");
  message.at = at;
  return message;
}

}  // namespace qubsim
