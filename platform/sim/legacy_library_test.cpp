// Tests of the legacy statement library through its C functions: value conversions of
// every legacy type, descriptors, row counts, messages (all pending after execution,
// the broken message stack) and sessions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_test_support.h"
#include "clientlib/libtavl.h"
#include "clientlib/qubtavl.h"

namespace {

using qubsim::test::use_world;

// A legacy server (6.2) and one on the current library, the legacy library started.
class LegacyLibraryTest : public ::testing::Test {
 protected:
  // The members text is spliced into the legacy server's object, so it must start with a comma or
  // be empty; the 6.5 server on host new is there for the wrong-library refusal.
  void start(const std::string& members) {
    use_world(R"({"servers": [{"hosts": ["old"], "release": "6.2", "users": [
        {"name": "admin", "password": "pw"},
        {"name": "fresh", "password": "pw", "must_change": true}])" +
              members + R"(},
        {"hosts": ["new"], "release": "6.5", "users": [{"name": "admin", "password": "pw"}]}]})");
    ASSERT_EQ(TavlStart(), 0);
  }
  // Resetting the process after each test keeps one test's sessions and world from reaching the
  // next.
  void TearDown() override { qubsim::reset_process(); }

  // Every message left, "number level text", then the fetch result that ended them.
  std::vector<std::string> drain(uint16_t session) {
    std::vector<std::string> seen;
    int32_t number = 0;
    int16_t level = 0;
    char* text = nullptr;
    int result;
    // Stops at the first nonzero fetch result, or after 100 messages as a guard against a queue
    // that never empties; the last entry records that result, 4 when the tests simply run out of
    // messages.
    while ((result = TavlMessageFetch(session, &number, &level, &text)) == 0 && seen.size() < 100) {
      seen.push_back(std::to_string(number) + " " + std::to_string(level) + " " + text);
    }
    seen.push_back("result " + std::to_string(result));
    return seen;
  }
  uint16_t open() {
    uint16_t session = 0;
    EXPECT_EQ(TavlSessionCreate("admin", "pw", "old", &session), 0);
    // The session's opening message is drained, so a later drain sees only the messages of a
    // statement.
    drain(session);
    return session;
  }
};

// How the test reads a legacy value: by the type's C form.
std::string show(const void* value, int32_t type) {
  // Reads the pointer as the tests expect each type code: 0 and 1 as int32, 2 as uint32, 3 as
  // int16, 4 as uint16, 5 and 7 as double, every other code as a pointer to text; a null pointer
  // stands for a JSON null.
  if (value == nullptr) return "NULL";
  switch (type) {
    case 0:
    case 1:
      return std::to_string(*static_cast<const int32_t*>(value));
    case 2:
      return std::to_string(*static_cast<const uint32_t*>(value));
    case 3:
      return std::to_string(*static_cast<const int16_t*>(value));
    case 4:
      return std::to_string(*static_cast<const uint16_t*>(value));
    case 5:
    case 7: {
      char text[64];
      // %g keeps six significant digits, which is why 3000000000 shows as 3e+09 and
      // 18446744073709551615 as 1.84467e+19.
      std::snprintf(text, sizeof text, "%g", *static_cast<const double*>(value));
      return text;
    }
    default:
      return *static_cast<const char* const*>(value);
  }
}

TEST_F(LegacyLibraryTest, ValuesComeInTheCFormOfTheirTypeClampedToItsRange) {
  struct Case {
    const char* value;     // JSON
    const char* shown[9];  // as types 0, 1, 2, 3, 4, 5, 6, 7 and 9
  };
  // Out-of-range values clamp to the type's bounds, so 3000000000 as type 3 gives 32767 and -1 as
  // type 2 gives 0; -2.9 as an integer type becomes -2; types 6 and 9 keep the number as written,
  // so 1e308 stays "1e308" and -0.0 stays "-0.0".
  const std::vector<Case> cases = {
      {"1", {"1", "1", "1", "1", "1", "1", "1", "1", "1"}},
      {"-1", {"-1", "-1", "0", "-1", "0", "-1", "-1", "-1", "-1"}},
      {"65535", {"65535", "65535", "65535", "32767", "65535", "65535", "65535", "65535", "65535"}},
      {"3000000000",
       {"2147483647", "2147483647", "3000000000", "32767", "65535", "3e+09", "3000000000", "3e+09",
        "3000000000"}},
      {"18446744073709551615",
       {"2147483647", "2147483647", "4294967295", "32767", "65535", "1.84467e+19",
        "18446744073709551615", "1.84467e+19", "18446744073709551615"}},
      {"-9223372036854775808",
       {"-2147483648", "-2147483648", "0", "-32768", "0", "-9.22337e+18", "-9223372036854775808",
        "-9.22337e+18", "-9223372036854775808"}},
      {"1e308",
       {"2147483647", "2147483647", "4294967295", "32767", "65535", "1e+308", "1e308", "1e+308",
        "1e308"}},
      {"-1e308",
       {"-2147483648", "-2147483648", "0", "-32768", "0", "-1e+308", "-1e308", "-1e+308",
        "-1e308"}},
      {"-2.9", {"-2", "-2", "0", "-2", "0", "-2.9", "-2.9", "-2.9", "-2.9"}},
      {"-0", {"0", "0", "0", "0", "0", "0", "0", "0", "0"}},
      {"-0.0", {"0", "0", "0", "0", "0", "-0", "-0.0", "-0", "-0.0"}},
      {"true", {"1", "1", "1", "1", "1", "1", "true", "1", "true"}},
      {"null", {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}},
  };
  const int32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 9};
  std::string rows;
  for (const Case& c : cases) {
    // Each case becomes one row holding its JSON value once in every column, so a row tests one
    // value against all nine types.
    rows += std::string(rows.empty() ? "" : ", ") + "[";
    for (std::size_t j = 0; j < std::size(types); ++j)
      rows += std::string(j == 0 ? "" : ", ") + c.value;
    rows += "]";
  }
  std::string columns;
  // All columns share the name c; only the type code differs.
  for (int32_t type : types) {
    columns += std::string(columns.empty() ? "" : ", ") + R"({"name": "c", "type": )" +
               std::to_string(type) + "}";
  }
  start(R"(, "statements": [{"match": "s", "columns": [)" + columns + R"(], "rows": [)" + rows +
        "]}]");
  uint16_t session = open();
  ASSERT_EQ(TavlExec(session, "s"), 0);
  // One slot per column, since TavlOutputNextRecord writes a pointer into every slot.
  void* values[std::size(types)] = {};
  for (const Case& c : cases) {
    ASSERT_EQ(TavlOutputNextRecord(session, values), 0) << c.value;
    for (std::size_t j = 0; j < std::size(types); ++j) {
      EXPECT_EQ(show(values[j], types[j]), c.shown[j]) << c.value << " as type " << types[j];
    }
  }
  // Thirteen rows were read, one per case, so the fourteenth request reports the end.
  EXPECT_EQ(TavlOutputNextRecord(session, values), TAVL_LEGACY_NO_MORE);
}

TEST_F(LegacyLibraryTest, SizeAndDescriptorsOfTheResult) {
  start(R"(, "statements": [
      {"match": "s", "columns": [{"name": "a_name_longer_than_sixty_three_bytes_is_cut_to_sixty_three_bytes_here", "type": 4},
                                 {"name": "t", "type": 6}], "rows": [[1, "x"], [2, "y"]], "repeat_rows": 5000000000},
      {"match": "failed", "status": 3, "columns": [{"name": "t", "type": 6}], "rows": [["x"]]}])");
  uint16_t session = open();
  ASSERT_EQ(TavlExec(session, "s"), 0);
  uint32_t columns = 0, rows = 0;
  ASSERT_EQ(TavlOutputSize(session, &columns, &rows), 0);
  EXPECT_EQ(columns, 2u);
  EXPECT_EQ(rows, 4294967295u);  // repeat_rows beyond 32 bits is reported clamped
  TavlColumnDescriptor* descriptors = nullptr;
  ASSERT_EQ(TavlOutputDescribe(session, &descriptors), 0);
  ASSERT_NE(descriptors, nullptr);
  EXPECT_EQ(descriptors[0].type, 4);
  // The name is compared with its first 63 bytes, the most that survives the copy into the
  // descriptor.
  EXPECT_EQ(std::string(descriptors[0].name),
            std::string("a_name_longer_than_sixty_three_bytes_is_cut_to_sixty_three_bytes")
                .substr(0, 63));
  EXPECT_EQ(descriptors[1].type, 6);
  EXPECT_EQ(std::string(descriptors[1].name), "t");
  // A failed statement's status comes back unchanged as the result and leaves no rows, so the size
  // is 0 by 0 and describing fails.
  EXPECT_EQ(TavlExec(session, "failed"), 3);
  ASSERT_EQ(TavlOutputSize(session, &columns, &rows), 0);
  EXPECT_EQ(columns, 0u);
  EXPECT_EQ(rows, 0u);
  EXPECT_NE(TavlOutputDescribe(session, &descriptors), 0);
}

TEST_F(LegacyLibraryTest, EveryMessageIsPendingAfterExecutionAndABrokenStackEndsFatally) {
  start(R"(, "statements": [
      {"match": "s", "columns": [{"name": "t", "type": 6}], "rows": [["x"]],
       "messages": [{"level": 1, "number": 7, "text": "at end"}, {"level": 0, "number": 0, "text": "bare", "at": "batch:9"}]},
      {"match": "broken", "status": 110, "broken_message_stack": true, "messages": [{"level": 6, "number": 8, "text": "last"}]}])");
  uint16_t session = open();
  EXPECT_EQ(TavlExec(session, "s"), 0);
  // Both messages are pending straight after execution, in reply order; the at field of the second
  // does not show up in the fetched text.
  EXPECT_EQ(drain(session), (std::vector<std::string>{"7 1 at end", "0 0 bare", "result 4"}));
  EXPECT_EQ(TavlExec(session, "broken"), TAVL_STATUS_INVALID_SESSION);
  // After the last real message, the broken stack ends the drain with 9 instead of 4.
  EXPECT_EQ(drain(session), (std::vector<std::string>{"8 6 last", "result 9"}));
  EXPECT_EQ(TavlExec(session, "what"), 2);
  // An unknown statement answers 2 with message 1051030 at level 2.
  EXPECT_EQ(drain(session), (std::vector<std::string>{"1051030 2 Unknown statement", "result 4"}));
}

TEST_F(LegacyLibraryTest, SessionsAndTheirRefusals) {
  // With max_sessions at 1, the first case's session holds the only slot, which is why the second
  // case is refused with no free session.
  start(R"(, "max_sessions": 1)");
  struct Case {
    const char* user;
    const char* password;
    const char* host;
    int result;
    std::string message;
  } const cases[] = {
      {"admin", "pw", "old", 0, "1051010 0 Session * opened for user admin on old"},
      {"admin", "pw", "OLD", TAVL_LEGACY_NO_FREE_SESSION,
       "1051025 2 No free session on the server at OLD"},
      {"fresh", "pw", "old", TAVL_LEGACY_PASSWORD_MUST_CHANGE,
       "1051026 2 The password of user fresh must be changed"},
      {"admin", "no", "old", 2,
       "1051020 2 Login refused for user admin: wrong user name or password"},
      {"admin", "pw", "new", 2, "1051023 2 Server at new needs the other statement library"},
      {"admin", "pw", "nowhere", 2, "1051021 2 No server answers at host nowhere"},
  };
  for (const Case& c : cases) {
    uint16_t session = 0;
    EXPECT_EQ(TavlSessionCreate(c.user, c.password, c.host, &session), c.result)
        << c.user << "@" << c.host;
    // Even refused creations hand back a nonzero session; the star in the expected text is
    // replaced by the id of the session that was opened.
    ASSERT_NE(session, 0);
    std::string message = c.message;
    if (std::size_t star = message.find('*'); star != std::string::npos)
      message.replace(star, 1, std::to_string(session));
    EXPECT_EQ(drain(session), (std::vector<std::string>{message, "result 4"}))
        << c.user << "@" << c.host;
    if (c.result != 0) {
      // A session left by a refused creation cannot run statements.
      EXPECT_EQ(TavlExec(session, "display user"), TAVL_STATUS_INVALID_SESSION);
    }
  }
}

TEST_F(LegacyLibraryTest, ChangePasswordOpensTheSessionWithTheNewPassword) {
  start("");
  uint16_t session = 0;
  // An empty new password is refused with its own message before the session opens.
  EXPECT_EQ(TavlChangePassword("old", "fresh", "pw", "", &session), 2);
  EXPECT_EQ(drain(session),
            (std::vector<std::string>{"1051024 2 The new password must not be empty", "result 4"}));
  // A wrong old password is refused even though a new one is given.
  EXPECT_EQ(TavlChangePassword("old", "fresh", "bad", "new", &session), 2);
  EXPECT_EQ(TavlChangePassword("old", "fresh", "pw", "new", &session), 0);
  EXPECT_EQ(drain(session),
            (std::vector<std::string>{
                "1051010 0 Session " + std::to_string(session) + " opened for user fresh on old",
                "result 4"}));
  // The display user statement lists each user with an active flag: fresh has the open session and
  // shows 1, admin has none here and shows 0.
  EXPECT_EQ(TavlExec(session, "display user"), 0);
  TavlColumnDescriptor* descriptors = nullptr;
  ASSERT_EQ(TavlOutputDescribe(session, &descriptors), 0);
  EXPECT_EQ(descriptors[0].type, 6);  // user: text
  EXPECT_EQ(descriptors[1].type, 0);  // active: 1 or 0
  void* values[2] = {};
  std::vector<std::string> rows;
  while (TavlOutputNextRecord(session, values) == 0) {
    rows.push_back(show(values[0], 6) + " " + show(values[1], 0));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"admin 0", "fresh 1"}));
  uint16_t second = 0;
  // After the change, only the new password opens a session; destroying the same id twice fails
  // the second time.
  EXPECT_EQ(TavlSessionCreate("fresh", "new", "old", &second), 0);
  EXPECT_EQ(TavlSessionDestroy(second), 0);
  EXPECT_EQ(TavlSessionDestroy(second), TAVL_STATUS_INVALID_SESSION);
  EXPECT_EQ(TavlSessionCreate("fresh", "pw", "old", &second), 2);
}

}  // namespace
