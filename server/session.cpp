// Login and server sessions: the short core login that tells the server's release, the
// choice and start of the statement library generation, session creation and closing,
// and the library stop rule.
#include "server/session.h"

#include <cstring>

#include "driver/output.h"
#include "language/parse_record.h"
#include "server/libtavl.h"
#include "server/printers.h"
#include "server/qubapi.h"

namespace tsh {

LibraryState g_library;

namespace {

constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr unsigned kCurrentReleaseFloor = 650;  // release 6.5: release*100 + version*10

int ignore_core_message() { return 0; }

// Sets legacy_server from the server's release: below 6.5 the legacy library serves.
void apply_version_rule(int32_t release, int32_t version) {
  auto value = static_cast<std::uint16_t>(release * 100 + version * 10);
  if (value < kCurrentReleaseFloor) g_library.legacy_server = true;
}

// Logs in once through the core library to learn the server's release.
int core_login(const char* user, const char* password, const char* host) {
  g_library.legacy_server = false;
  QubInitRecord init{};
  init.api_version = QUB_API_VERSION;
  init.callback = ignore_core_message;
  QubInstance instance = nullptr;
  int result = QubInit(&init, &instance);
  if (result != 0) return result;
  int32_t count = 0;
  void* list = nullptr;
  QubContext context = nullptr;
  result = QubLogin(instance, host, user, password, &count, &list, &context);
  if (result == 0) {
    int32_t release = 0, version = 0, revision = 0;
    result = QubGetVersion(context, &release, &version, &revision);
    if (result == 0) apply_version_rule(release, version);
    QubLogout(context);
  }
  if (list != nullptr) QubFree(instance, list);
  QubTerm(instance);
  return result;
}

// Starts the library of the new generation unless it is already running.
void start_library_if_needed(bool previous_generation) {
  if (g_library.both_libraries_started || g_library.legacy_server == previous_generation) return;
  int result = 0;
  if (g_library.legacy_server) {
    result = TavlStart();
  } else {
    unsigned char block[TAVL_INIT_BLOCK_SIZE] = {};
    result = TavLInit(block);
  }
  if (result != 0) {
    g_library.legacy_server = previous_generation;
    shell_fatal("Failed to initialize TavL");
  }
  g_library.both_libraries_started = true;
}

void remember_user(const SecureText& user) {
  std::memset(g_library.logged_in_user, 0, sizeof g_library.logged_in_user);
  std::strncpy(g_library.logged_in_user, user.c_str(), sizeof g_library.logged_in_user - 1);
}

void mark_logged_in(Session& session) {
  remember_user(g_parse.first_text);
  session.logged_in = true;
}

void open_legacy_session(Session& session) {
  int result = TavlSessionCreate(g_parse.first_text.c_str(), g_parse.second_text.c_str(),
                                 g_parse.third_text.c_str(), &session.id);
  if (result == TAVL_LEGACY_NO_FREE_SESSION) shell_fatal("All TavL sessions are currently in use");
  if (result == 0) mark_logged_in(session);
  print_legacy_results(session.id, true);
}

void open_current_session(Session& session) {
  int result = TavLSessionCreate(g_parse.third_text.c_str(), g_parse.first_text.c_str(),
                                 g_parse.second_text.c_str(), &session.record, &session.id);
  if (session.record.number == TAVL_STATUS_NO_FREE_SESSION) {
    shell_fatal("All TavL sessions are currently in use");
  }
  if (session.record.number != TAVL_STATUS_PASSWORD_MUST_CHANGE && result == 0) {
    mark_logged_in(session);
  }
  print_current_results(session.id, session.record, true);
}

}  // namespace

void open_session(Session& session, bool /*non_interactive*/) {
  bool previous_generation = g_library.legacy_server;
  if (g_parse.third_text.empty()) g_parse.third_text = kLoopbackHost;
  session.record = TavLSessionState{};
  core_login(g_parse.first_text.c_str(), g_parse.second_text.c_str(), g_parse.third_text.c_str());
  start_library_if_needed(previous_generation);
  if (g_library.legacy_server) {
    open_legacy_session(session);
  } else {
    open_current_session(session);
  }
}

void close_session(Session& session) {
  if (g_library.legacy_server) {
    TavlSessionDestroy(session.id);
  } else {
    TavLSessionDestroy(session.id);
  }
  session.logged_in = false;
}

void stop_statement_libraries() {
  if (g_library.libraries_stopped) return;
  if (g_library.both_libraries_started) {
    TavlStop();
    TavLTerm();
  } else if (g_library.legacy_server) {
    TavlStop();
  } else {
    TavLTerm();
  }
  g_library.libraries_stopped = true;
}

}  // namespace tsh
