// Tests of the core client library through its C functions: login results, the
// password change, the version of the reached server, and the handles it gives out.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_test_support.h"
#include "clientlib/qubapi.h"

namespace {

// Given as the init record's callback; it takes no arguments and always returns 0.
int no_message() { return 0; }

// A world and one core instance, terminated at the end.
class CoreLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qubsim::test::use_world(R"({"servers": [
        {"hosts": ["current", "127.0.0.1"], "release": "6.5.5", "users": [
          {"name": "admin", "password": "pw"},
          {"name": "old", "password": "pw", "expired": true},
          {"name": "fresh", "password": "pw", "must_change": true}]},
        {"hosts": ["legacy"], "release": "6.2", "users": [{"name": "admin", "password": "pw"}]}]})");
    // Value-initialised, so every field but the two set here is zero; QubInit refuses any
    // api_version other than QUB_API_VERSION.
    QubInitRecord init{};
    init.api_version = QUB_API_VERSION;
    init.callback = no_message;
    ASSERT_EQ(QubInit(&init, &instance), 0);
  }
  // QubTerm must succeed on the instance made in SetUp; reset_process then clears the process
  // state so the next test loads its own world.
  void TearDown() override {
    EXPECT_EQ(QubTerm(instance), 0);
    qubsim::reset_process();
  }

  // Logs in; returns the result, with "R.V.Z" of the reached server in `version`.
  int login(const char* host, const char* user, const char* password,
            const char* new_password = nullptr) {
    // count starts at -1 and list at null so the checks below prove the library wrote both even
    // when the login fails: login_call hands out the empty list and count 0 whenever the instance
    // is found.
    int32_t count = -1;
    void* list = nullptr;
    QubContext context = nullptr;
    // A null new_password picks the plain login; any other value, even "", goes through the
    // password change.
    int result = new_password == nullptr
                     ? QubLogin(instance, host, user, password, &count, &list, &context)
                     : QubLoginSetPassword(instance, host, user, password, new_password, &count,
                                           &list, &context);
    EXPECT_EQ(count, 0);
    EXPECT_NE(list, nullptr);
    // The first free must succeed and the second must fail, since remove_list no longer finds the
    // list.
    EXPECT_EQ(QubFree(instance, list), 0);
    EXPECT_NE(QubFree(instance, list), 0);  // freed once only
    version.clear();
    // finish_login hands out a context only when the result is 0, so this catches a context on
    // failure as well as a missing one on success.
    EXPECT_EQ(context != nullptr, result == 0);
    if (context != nullptr) {
      int32_t release = -1, minor = -1, revision = -1;
      EXPECT_EQ(QubGetVersion(context, &release, &minor, &revision), 0);
      // A release given as "6.2" in the world comes back here as "6.2.0": the missing revision
      // reads as 0.
      version =
          std::to_string(release) + "." + std::to_string(minor) + "." + std::to_string(revision);
      // After logout the same handle must be refused by QubGetVersion.
      EXPECT_EQ(QubLogout(context), 0);
      EXPECT_NE(QubGetVersion(context, &release, &minor, &revision), 0);
    }
    return result;
  }

  QubInstance instance = nullptr;
  std::string version;
};

// Host names match regardless of case, and an empty host reaches the "current" server; a failed
// login leaves `version` empty because login() clears it.
TEST_F(CoreLibraryTest, LoginAnswersWithTheReleaseOrWhyNot) {
  struct Case {
    const char* host;
    const char* user;
    const char* password;
    int result;
    const char* version;
  } const cases[] = {
      {"current", "admin", "pw", 0, "6.5.5"},
      {"CURRENT", "admin", "pw", 0, "6.5.5"},
      {"", "admin", "pw", 0, "6.5.5"},
      {"legacy", "admin", "pw", 0, "6.2.0"},
      {"current", "fresh", "pw", 0, "6.5.5"},  // must_change is for the statement libraries
      {"current", "old", "pw", QUB_PASSWORD_EXPIRED, ""},
      {"current", "old", "bad", 1051020, ""},
      {"current", "admin", "bad", 1051020, ""},
      {"current", "nobody", "pw", 1051020, ""},
      {"nowhere", "admin", "pw", 1051021, ""},
  };
  // Host and user are streamed into the failure output so a failing case names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(login(c.host, c.user, c.password), c.result) << c.host << " " << c.user;
    EXPECT_EQ(version, c.version) << c.host << " " << c.user;
  }
}

// A wrong old password is refused, an empty new one gets its own number, the right pair succeeds;
// afterwards only the new password works and "old" no longer gets QUB_PASSWORD_EXPIRED.
TEST_F(CoreLibraryTest, APasswordChangeReplacesThePasswordAndClearsExpired) {
  EXPECT_EQ(login("current", "old", "bad", "new"), 1051020);
  // "" is not null, so this goes through QubLoginSetPassword and is refused for the empty new
  // password.
  EXPECT_EQ(login("current", "old", "pw", ""), 1051024);
  EXPECT_EQ(login("current", "old", "pw", "new"), 0);
  EXPECT_EQ(version, "6.5.5");
  EXPECT_EQ(login("current", "old", "pw"), 1051020);
  EXPECT_EQ(login("current", "old", "new"), 0);
}

// The address of a local int was never handed out by the library, so it serves as an unknown
// handle for each function.
TEST_F(CoreLibraryTest, UnknownHandlesAndBadInitRecordsAreRefused) {
  int marker = 0;
  int32_t count = 0, release = 0, minor = 0, revision = 0;
  void* list = nullptr;
  QubContext context = nullptr;
  EXPECT_NE(QubLogin(&marker, "current", "admin", "pw", &count, &list, &context), 0);
  EXPECT_EQ(context, nullptr);
  EXPECT_NE(QubGetVersion(&marker, &release, &minor, &revision), 0);
  EXPECT_NE(QubLogout(&marker), 0);
  // A known instance with an unknown list is still refused.
  EXPECT_NE(QubFree(instance, &marker), 0);
  EXPECT_NE(QubTerm(&marker), 0);
  // Zeroed record, so api_version does not match; `other` starts non-null to show QubInit clears
  // the out-parameter before refusing.
  QubInitRecord wrong_version{};
  QubInstance other = &marker;
  EXPECT_NE(QubInit(&wrong_version, &other), 0);
  EXPECT_EQ(other, nullptr);
}

// A second instance is ended while its list and context are still out; its context must then be
// unknown to QubGetVersion.
TEST_F(CoreLibraryTest, AnInstanceEndedWithHandlesOutstandingReleasesThem) {
  QubInitRecord init{};
  init.api_version = QUB_API_VERSION;
  QubInstance second = nullptr;
  ASSERT_EQ(QubInit(&init, &second), 0);
  int32_t count = 0;
  void* list = nullptr;
  QubContext context = nullptr;
  ASSERT_EQ(QubLogin(second, "current", "admin", "pw", &count, &list, &context), 0);
  EXPECT_EQ(QubTerm(second), 0);  // the list and the context go with it (no leak)
  int32_t release = 0, minor = 0, revision = 0;
  EXPECT_NE(QubGetVersion(context, &release, &minor, &revision), 0);
}

// No fixture here: the trace file and world are set up before the first library call of the test,
// and the process is reset by hand at the end.
TEST(CoreTraceTest, TheTraceNamesHostAndUserButNoPassword) {
  qubsim::test::TempDir dir;
  std::string path = dir.file("trace");
  qubsim::test::ScopedEnv trace("QUBEON_TRACE", path.c_str());
  qubsim::test::use_world(
      R"({"servers": [{"hosts": ["h"], "release": "6.5", "users": [{"name": "u", "password": "secret"}]}]})");
  QubInitRecord init{};
  init.api_version = QUB_API_VERSION;
  QubInstance instance = nullptr;
  ASSERT_EQ(QubInit(&init, &instance), 0);
  int32_t count = 0;
  void* list = nullptr;
  QubContext context = nullptr;
  // The results are not checked; only the trace lines matter, which must name host and user but
  // neither the old nor the new password.
  QubLoginSetPassword(instance, "h", "u", "secret", "secret2", &count, &list, &context);
  QubLogin(instance, "h", "u", "secret2", &count, &list, &context);
  QubTerm(instance);
  EXPECT_EQ(qubsim::test::read_file(path),
            "QubInit\nQubLoginSetPassword h u\nQubLogin h u\nQubTerm\n");
  qubsim::reset_process();
}

}  // namespace
