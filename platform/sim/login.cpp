// Login checks shared by the core library and the two statement libraries.
#include "platform/sim/login.h"

#include <algorithm>
#include <optional>

#include "platform/sim/server_messages.h"
#include "platform/sim/text_folding.h"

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

// The account a core login reaches: a result code, and the server and user on success.
struct Account {
  int result = 0;
  Server* server = nullptr;
  std::size_t server_index = 0;
  User* user = nullptr;
};

Account find_account(ProcessState& state, const std::string& host, const char* user,
                     const char* password) {
  Account account;
  World* known = world(state);
  if (known == nullptr) return Account{kWorldUnreadable};
  account.server = find_server(*known, host, account.server_index);
  if (account.server == nullptr) return Account{kUnknownHost};
  account.user = find_user(*account.server, text_of(user));
  if (account.user == nullptr || account.user->password != text_of(password)) {
    account.result = kLoginRefused;
    account.user = nullptr;
  }
  return account;
}

void change_password(User& user, const char* new_password) {
  user.password = new_password;
  user.expired = false;
  user.must_change = false;
}

// Why a session may not open, checked in this order; the account on success.
std::optional<Message> refusal_of(ProcessState& state, const SessionRequest& request,
                                  const std::string& host, Account& account) {
  bool started =
      request.generation == Generation::current ? state.current_started : state.legacy_started;
  if (!started) return library_not_started();
  account = find_account(state, host, request.user, request.password);
  std::string user = text_of(request.user);
  switch (account.result) {
    case kWorldUnreadable:
      return world_unreadable();
    case kUnknownHost:
      return unknown_host(host);
    default:
      break;
  }
  // The user's own faults come before the library generation: the shell reaches the
  // wrong generation only when the core login failed, and then the reason matters.
  if (account.result == kLoginRefused) return login_refused(user);
  if (request.new_password != nullptr) {
    if (*request.new_password == '\0') return empty_new_password();
  } else if (account.user->must_change || account.user->expired) {
    return password_must_change(user, request.generation);
  }
  bool legacy_library = request.generation == Generation::legacy;
  if (account.server->release.legacy() != legacy_library) return other_library(host);
  const std::optional<std::uint32_t>& limit = account.server->max_sessions;
  if (limit && state.sessions.open_on(account.server_index).size() >= *limit) {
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
  if (account.user->expired) return kCorePasswordExpired;
  release = account.server->release;
  return 0;
}

int core_change_password(ProcessState& state, const char* host, const char* user,
                         const char* old_password, const char* new_password, Release& release) {
  Account account = find_account(state, login_host(host), user, old_password);
  if (account.result != 0) return account.result;
  if (new_password == nullptr || *new_password == '\0') return kEmptyNewPassword;
  change_password(*account.user, new_password);
  release = account.server->release;
  return 0;
}

SessionGrant create_session(ProcessState& state, const SessionRequest& request) {
  std::string host = login_host(request.host);
  Account account;
  std::optional<Message> refusal = refusal_of(state, request, host, account);
  if (!refusal) {
    SimSession* session = state.sessions.add(new_session(request, host, account.server_index));
    if (session != nullptr) {
      if (request.new_password != nullptr) change_password(*account.user, request.new_password);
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
