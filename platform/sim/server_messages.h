// Message numbers and texts of the simulated server, and the result codes of the core
// library. Every wording the server produces itself is made here.
#ifndef TSH_PLATFORM_SIM_SERVER_MESSAGES_H
#define TSH_PLATFORM_SIM_SERVER_MESSAGES_H

#include <cstdint>
#include <string_view>

#include "world/world.h"

namespace qubsim {

// Which statement library a session belongs to.
enum class Generation { current, legacy };

// Message numbers (also the core library's result codes where they overlap).
inline constexpr std::int32_t kSessionOpened = 1051010;
inline constexpr std::int32_t kLoginRefused = 1051020;
inline constexpr std::int32_t kUnknownHost = 1051021;
inline constexpr std::int32_t kWorldUnreadable = 1051022;
inline constexpr std::int32_t kOtherLibrary = 1051023;
inline constexpr std::int32_t kEmptyNewPassword = 1051024;
inline constexpr std::int32_t kLegacyNoFreeSession = 1051025;
inline constexpr std::int32_t kLegacyMustChange = 1051026;
inline constexpr std::int32_t kLibraryNotStarted = 1051027;
inline constexpr std::int32_t kCurrentNoFreeSession = 101;
inline constexpr std::int32_t kCurrentMustChange = 107;
inline constexpr std::int32_t kUserCreated = 1051040;
inline constexpr std::int32_t kUserExists = 1051041;
inline constexpr std::int32_t kUserDropped = 1051042;
inline constexpr std::int32_t kNoSuchUser = 1051043;
inline constexpr std::int32_t kStatementDone = 1241045;  // the shell hides it without columns

// Core library results besides 0 and the numbers above.
inline constexpr int kCorePasswordExpired = 1051093;
inline constexpr int kCoreBadArgument = 2;  // unknown instance or context, missing argument

// Message levels used by the server's own messages.
inline constexpr std::int32_t kLevelInfo = 0;
inline constexpr std::int32_t kLevelError = 2;

// The one message of an opened session.
Message session_opened(unsigned session, std::string_view user, std::string_view host);
// Unknown user or wrong password.
Message login_refused(std::string_view user);
// No server answers the host name.
Message unknown_host(std::string_view host);
// The world file could not be read.
Message world_unreadable();
// The server is served by the other statement library.
Message other_library(std::string_view host);
// max_sessions sessions are open on the server (number 101 or 1051025).
Message no_free_session(std::string_view host, Generation generation);
// The user is expired or must change the password (number 107 or 1051026).
Message password_must_change(std::string_view user, Generation generation);
// A password change to an empty password.
Message empty_new_password();
// A session creation in a library that is not started.
Message library_not_started();
// create user succeeded.
Message user_created(std::string_view name);
// create user of an existing name.
Message user_exists(std::string_view name);
// drop user succeeded.
Message user_dropped(std::string_view name);
// drop user of an unknown name.
Message no_such_user(std::string_view name);
// The last message of a stateful statement, pending at the given point.
Message statement_done(MessagePoint at);

}  // namespace qubsim

#endif
