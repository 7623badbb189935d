// Login checks shared by the core library and the two statement libraries.
#include "platform/sim/login.h"

#include <algorithm>
#include <optional>

#include "platform/sim/server_messages.h"
#include "world/text_folding.h"

namespace qubsim {
namespace {

constexpr const char* kLoopbackHost = "127.0.0.1";

std::string text_of(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// The server answering a host name, or null.
Server* find_server(World& world, const std::string& host, std::size_t& index) {
  for (index = 0; index < world.servers.size(); ++index) {
    Server& server = world.servers[index];
    for (const std::string& name : server.hosts) {
      if (equal_ignoring_case(name, host)) return &server;
    }
  }
  return nullptr;
}

User* find_user(Server& server, const std::string& name) { return server.users.find(name); }

// A user whose logins play recorded outcomes instead of checking a password.
bool is_replayed(const User& user) { return !user.logins.empty(); }

// The account a login reaches: a result code, and the server and user on success; for
// a user with recorded logins, where their replay stands.
struct Account {
  int result = 0;
  Server* server = nullptr;
  std::size_t server_index = 0;
  User* user = nullptr;
  LoginReplay* replay = nullptr;
};

Account find_account(ProcessState& state, const std::string& host, const char* user,
                     const char* password) {
  Account account;
  World* known = world(state);
  if (known == nullptr) return Account{kWorldUnreadable};
  account.server = find_server(*known, host, account.server_index);
  if (account.server == nullptr) return Account{kUnknownHost};
  account.user = find_user(*account.server, text_of(user));
  if (account.user != nullptr && is_replayed(*account.user)) {
    account.replay = &state.replay.logins[{account.server_index, account.user->name}];
  } else if (account.user == nullptr || account.user->password != text_of(password)) {
    account.result = kLoginRefused;
    account.user = nullptr;
  }
  return account;
}

// Starts a login of a user with recorded logins: it plays the next outcome, or the last
// once every one was played.
LoginOutcome begin_login(const Account& account) {
  LoginReplay& replay = *account.replay;
  const std::vector<LoginOutcome>& outcomes = account.user->logins;
  replay.current = outcomes[std::min(replay.taken, outcomes.size() - 1)];
  if (replay.taken < outcomes.size()) ++replay.taken;
  replay.changed = false;
  return *replay.current;
}

// The outcome of the login under way, or of a new one when none is.
LoginOutcome login_under_way(const Account& account) {
  return account.replay->current ? *account.replay->current : begin_login(account);
}

void change_password(Account& account, const char* new_password) {
  if (account.replay != nullptr) {
    account.replay->changed = true;  // recorded logins keep playing; no password is kept
    return;
  }
  User& user = *account.user;
  user.password = new_password;
  user.expired = false;
  user.must_change = false;
}

// What the user's password and flags, or the recorded outcome of the login, say of a
// session creation: a refusal, or nothing when the session may open.
std::optional<Message> account_refusal(const Account& account, const SessionRequest& request) {
  std::string user = text_of(request.user);
  if (account.replay == nullptr) {
    if (account.result == kLoginRefused) return login_refused(user);
    if (request.new_password != nullptr) {
      if (*request.new_password == '\0') return empty_new_password();
    } else if (account.user->must_change || account.user->expired) {
      return password_must_change(user, request.generation);
    }
    return std::nullopt;
  }
  LoginOutcome outcome = login_under_way(account);
  if (outcome == LoginOutcome::refused) return login_refused(user);
  if (request.new_password != nullptr) {
    if (*request.new_password == '\0') return empty_new_password();
  } else if ((outcome == LoginOutcome::expired || outcome == LoginOutcome::must_change) &&
             !account.replay->changed) {
    return password_must_change(user, request.generation);
  }
  return std::nullopt;
}

// Why a session may not open, checked in this order; the account on success.
std::optional<Message> refusal_of(ProcessState& state, const SessionRequest& request,
                                  const std::string& host, Account& account) {
  bool started =
      request.generation == Generation::current ? state.current_started : state.legacy_started;
  if (!started) return library_not_started();
  account = find_account(state, host, request.user, request.password);
  switch (account.result) {
    case kWorldUnreadable:
      return world_unreadable();
    case kUnknownHost:
      return unknown_host(host);
    default:
      break;
  }
  // The user's own faults come before the library generation: the shell reaches the
  // wrong generation only when its core login failed, and then the reason matters.
  if (std::optional<Message> refusal = account_refusal(account, request)) return refusal;
  bool legacy_library = request.generation == Generation::legacy;
  if (account.server->release.legacy() != legacy_library) return other_library(host);
  bool no_session_left = account.replay != nullptr &&
                         *account.replay->current == LoginOutcome::no_free_session;
  const std::optional<std::uint32_t>& limit = account.server->max_sessions;
  if (no_session_left ||
      (limit && state.sessions.open_on(account.server_index).size() >= *limit)) {
    return no_free_session(host, request.generation);
  }
  return std::nullopt;
}

SimSession new_session(const SessionRequest& request, const std::string& host, std::size_t server) {
  SimSession session;
  session.generation = request.generation;
  session.server = server;
  session.user = text_of(request.user);
  session.host = host;
  session.record = request.record;
  return session;
}

}  // namespace

std::string login_host(const char* host) {
  return host == nullptr || *host == '\0' ? kLoopbackHost : host;
}

int core_login(ProcessState& state, const char* host, const char* user, const char* password,
               Release& release) {
  Account account = find_account(state, login_host(host), user, password);
  if (account.result != 0) return account.result;
  if (account.replay != nullptr) {
    switch (begin_login(account)) {
      case LoginOutcome::refused:
        return kLoginRefused;
      case LoginOutcome::expired:
        return kCorePasswordExpired;
      default:
        break;
    }
  } else if (account.user->expired) {
    return kCorePasswordExpired;
  }
  release = account.server->release;
  return 0;
}

int core_change_password(ProcessState& state, const char* host, const char* user,
                         const char* old_password, const char* new_password, Release& release) {
  Account account = find_account(state, login_host(host), user, old_password);
  if (account.result != 0) return account.result;
  if (account.replay != nullptr && login_under_way(account) == LoginOutcome::refused) {
    return kLoginRefused;
  }
  if (new_password == nullptr || *new_password == '\0') return kEmptyNewPassword;
  change_password(account, new_password);
  release = account.server->release;
  return 0;
}

SessionGrant create_session(ProcessState& state, const SessionRequest& request) {
  std::string host = login_host(request.host);
  Account account;
  std::optional<Message> refusal = refusal_of(state, request, host, account);
  // A session creation ends the login under way, whatever it answers.
  if (account.replay != nullptr) account.replay->current.reset();
  if (!refusal) {
    SimSession* session = state.sessions.add(new_session(request, host, account.server_index));
    if (session != nullptr) {
      if (request.new_password != nullptr) change_password(account, request.new_password);
      Message opened = session_opened(session->id, session->user, host);
      session->messages.push(opened);
      return SessionGrant{true, session->id, opened};
    }
    refusal = no_free_session(host, request.generation);
  }
  state.sessions.remove_message_only(request.generation);
  SimSession holder = new_session(request, host, account.server_index);
  holder.message_only = true;
  holder.messages.push(*refusal);
  SimSession* added = state.sessions.add(std::move(holder));
  return SessionGrant{false, added == nullptr ? std::uint16_t{0} : added->id, *refusal};
}

}  // namespace qubsim
