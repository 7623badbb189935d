// Logins of both kinds: the core login that only tells the server's release, and the
// creation of a statement-library session with its checks (host, library generation,
// user and password, password change, password that must change, free sessions).
#ifndef TSH_PLATFORM_SIM_LOGIN_H
#define TSH_PLATFORM_SIM_LOGIN_H

#include <cstdint>
#include <string>

#include "platform/sim/process_state.h"
#include "clientlib/qubtavl.h"

namespace qubsim {

// The host a login goes to: an empty (or missing) host is the loopback address.
std::string login_host(const char* host);

// Core login: 0 with the server's release, or kCorePasswordExpired, kLoginRefused,
// kUnknownHost, kWorldUnreadable.
int core_login(ProcessState& state, const char* host, const char* user, const char* password,
               Release& release);

// Core login with a password change: as core_login (an expired password is no obstacle),
// or kEmptyNewPassword; on success the new password is stored and the flags are cleared.
int core_change_password(ProcessState& state, const char* host, const char* user,
                         const char* old_password, const char* new_password, Release& release);

// What a session creation asks for.
struct SessionRequest {
  Generation generation = Generation::current;
  const char* host = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;      // the old password when new_password is set
  const char* new_password = nullptr;  // non-null: change the password, then open
  TavLSessionState* record = nullptr;  // current library: the caller's record
};

// Outcome of a session creation: the identifier written to the caller (of the open
// session, or of the message-only session holding the refusal; 0 when none could be
// made), and its first message.
struct SessionGrant {
  bool opened = false;
  std::uint16_t id = 0;
  Message message;  // the refusal, or the message of the opened session
};

// Creates a session, or a message-only session with the one error message of a refusal
// (replacing the previous message-only session of that library).
SessionGrant create_session(ProcessState& state, const SessionRequest& request);

}  // namespace qubsim

#endif
