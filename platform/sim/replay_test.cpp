// Tests of playing what a world recorded: statement entries of several answers, each
// send taking the next and the last repeating, and users whose logins play recorded
// outcomes whatever password is given, through the calls the shell makes for each kind
// of login.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/libtavl.h"
#include "clientlib/qubapi.h"
#include "clientlib/qubtavl.h"
#include "platform/sim/sim_test_support.h"
#include "platform/sim/statement_lookup.h"
#include "world/world_reader.h"

namespace {

using qubsim::test::use_world;

TEST(RecordedAnswersTest, EachSendOfAnEntryTakesItsNextAnswerPerServerTheLastRepeats) {
  qubsim::WorldLoad load = qubsim::load_world_text(R"({"servers": [
      {"hosts": ["a"], "release": "6.5", "statements": [
        {"match": "count", "answers": [
          {"status": 11}, {"status": 12, "messages": [{"number": 7, "text": "second"}]},
          {"status": 13, "columns": [{"name": "n"}], "rows": [["x"]]}]},
        {"match": "other", "answers": [{"status": 21}, {"status": 22}]},
        {"match": "create user bob identified by", "any_word": [5],
         "answers": [{"status": 31}, {"status": 32}]}]},
      {"hosts": ["b"], "release": "6.2", "statements": [
        {"match": "count", "answers": [{"status": 41}, {"status": 42}]}]}]})",
                                                   "w.json");
  ASSERT_TRUE(load.world) << load.fault;
  const qubsim::World recorded = *load.world;
  qubsim::SessionTable sessions;
  qubsim::ReplayState replay;
  struct Send {
    std::size_t server;
    const char* text;
    int status;
  } const sends[] = {
      {0, "count", 11},
      {0, "other", 21},     // its own turn
      {1, "count", 41},     // the same text on another server: its own turn
      {0, " COUNT\n", 12},  // folded alike: the same entry
      {0, "create user bob identified by 'pw1'", 31},
      {0, "create user bob identified by \"other pw\"", 32},
      {0, "count", 13},
      {0, "count", 13},  // the last answer repeats
      {0, "other", 22},
      {0, "other", 22},
      {1, "count", 42},
      {1, "count", 42},
  };
  for (const Send& send : sends) {
    qubsim::Reply reply =
        qubsim::answer_statement(*load.world, send.server, sessions, send.text, &replay);
    EXPECT_EQ(reply.status, send.status) << send.text;
  }
  // Each answer is given whole; without a replay state the first answer, every time.
  qubsim::ReplayState fresh;
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(qubsim::answer_statement(*load.world, 0, sessions, "count", &fresh),
              recorded.servers[0].statements[0].answers[k]);
  }
  EXPECT_EQ(qubsim::answer_statement(*load.world, 0, sessions, "count").status, 11);
  EXPECT_EQ(qubsim::answer_statement(*load.world, 0, sessions, "count").status, 11);
}

TEST(RecordedAnswersTest, TheLibrariesCountSendsUntilTheProcessStartsOver) {
  const std::string world = R"({"servers": [{"hosts": ["h"], "release": "6.5",
      "users": [{"name": "admin", "password": "pw"}],
      "statements": [{"match": "s", "answers": [{"status": 11}, {"status": 12}]}]}]})";
  for (int round = 0; round < 2; ++round) {
    use_world(world);
    unsigned char block[TAVL_INIT_BLOCK_SIZE] = {};
    ASSERT_EQ(TavLInit(block), 0);
    TavLSessionState record{};
    std::uint16_t first = 0, second = 0;
    ASSERT_EQ(TavLSessionCreate("h", "admin", "pw", &record, &first), 0);
    ASSERT_EQ(TavLSessionCreate("h", "admin", "pw", &record, &second), 0);
    EXPECT_EQ(TavLExec(first, "s", 0), 11) << "round " << round;
    EXPECT_EQ(TavLExec(second, "s", 0), 12) << "round " << round;  // sends of any session
    EXPECT_EQ(TavLExec(first, "s", 0), 12) << "round " << round;
  }
  qubsim::reset_process();
}

int no_message() { return 0; }

// A world whose user "ann" has recorded logins, the core and current libraries started.
class RecordedLoginsTest : public ::testing::Test {
 protected:
  void start(const std::string& logins, const char* release = "6.5") {
    use_world(std::string(R"({"servers": [{"hosts": ["h"], "release": ")") + release +
              R"(", "users": [{"name": "ann", "logins": )" + logins + "}]}]}");
    QubInitRecord init{};
    init.api_version = QUB_API_VERSION;
    init.callback = no_message;
    ASSERT_EQ(QubInit(&init, &instance), 0);
    unsigned char block[TAVL_INIT_BLOCK_SIZE] = {};
    ASSERT_EQ(TavLInit(block), 0);
    ASSERT_EQ(TavlStart(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(QubTerm(instance), 0);
    qubsim::reset_process();
  }

  // The core login (with a new password: the core password change); its result.
  int core(const char* password, const char* new_password = nullptr) {
    int32_t count = 0;
    void* list = nullptr;
    QubContext context = nullptr;
    int result = new_password == nullptr
                     ? QubLogin(instance, "h", "ann", password, &count, &list, &context)
                     : QubLoginSetPassword(instance, "h", "ann", password, new_password, &count,
                                           &list, &context);
    if (context != nullptr) QubLogout(context);
    QubFree(instance, list);
    return result;
  }
  // A current session creation: "opened", or the number of the refusal's message.
  std::string create(const char* password, const char* new_password = nullptr) {
    TavLSessionState record{};
    record.new_password = const_cast<char*>(new_password);
    std::uint16_t id = 0;
    int result = TavLSessionCreate("h", "ann", password, &record, &id);
    if (result == 0) {
      EXPECT_EQ(TavLSessionDestroy(id), 0);
      return "opened";
    }
    return std::to_string(record.number);
  }

  QubInstance instance = nullptr;
};

// The calls of the shell's logins, each playing one outcome whatever the password.
TEST_F(RecordedLoginsTest, EachLoginPlaysTheNextOutcomeTheLastRepeats) {
  start(R"(["opened", "refused", "expired", "must_change", "opened", "no_free_session"])");
  // opened
  EXPECT_EQ(core("any"), 0);
  EXPECT_EQ(create("any"), "opened");
  // refused: the core login, then the creation that shows why
  EXPECT_EQ(core("pw"), 1051020);
  EXPECT_EQ(create("pw"), "1051020");
  // expired: the core login asks for a change, which succeeds with any old password;
  // an empty new password is refused as always
  EXPECT_EQ(core("x"), QUB_PASSWORD_EXPIRED);
  EXPECT_EQ(core("wrong", ""), 1051024);
  EXPECT_EQ(core("wrong", "new"), 0);
  EXPECT_EQ(create("new"), "opened");
  // must_change: the creation asks for a change; the dialogue's core login starts the
  // next login (opened), whose creation with the new password opens
  EXPECT_EQ(core(""), 0);
  EXPECT_EQ(create(""), std::to_string(TAVL_STATUS_PASSWORD_MUST_CHANGE));
  EXPECT_EQ(core(""), 0);
  EXPECT_EQ(create("whatever", "new"), "opened");
  // no_free_session, and again: the last outcome repeats
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(core("pw"), 0);
    EXPECT_EQ(create("pw"), std::to_string(TAVL_STATUS_NO_FREE_SESSION));
  }
}

TEST_F(RecordedLoginsTest, AChangedPasswordCountsForItsOwnLoginOnly) {
  start(R"(["expired"])");
  EXPECT_EQ(core("a"), QUB_PASSWORD_EXPIRED);
  EXPECT_EQ(core("a", "b"), 0);
  EXPECT_EQ(create("b"), "opened");
  // The next login is expired again: no change of it, so the creation asks for one.
  EXPECT_EQ(core("b"), QUB_PASSWORD_EXPIRED);
  EXPECT_EQ(create("b"), std::to_string(TAVL_STATUS_PASSWORD_MUST_CHANGE));
  // A creation with a new password changes it; an empty one is refused.
  EXPECT_EQ(create("b", ""), "1051024");
  EXPECT_EQ(create("b", "c"), "opened");
}

// Without a core login every creation is a login of its own.
TEST_F(RecordedLoginsTest, LegacyCreationsAndChangesPlayAnOutcomeEach) {
  start(R"(["must_change", "must_change", "refused", "opened"])", "6.2");
  std::uint16_t id = 0;
  EXPECT_EQ(TavlSessionCreate("ann", "pw", "h", &id), TAVL_LEGACY_PASSWORD_MUST_CHANGE);
  EXPECT_EQ(TavlChangePassword("h", "ann", "wrong old", "new", &id), 0);  // must_change: changes
  EXPECT_EQ(TavlSessionDestroy(id), 0);
  EXPECT_EQ(TavlChangePassword("h", "ann", "new", "newer", &id), 2);  // refused
  EXPECT_EQ(TavlSessionCreate("ann", "", "h", &id), 0);                // opened
  EXPECT_EQ(TavlSessionDestroy(id), 0);
  EXPECT_EQ(TavlSessionCreate("ann", "x", "h", &id), 0);  // opened again
}

}  // namespace
