// Tests of the current statement library through its C functions, called as the shell
// calls them: the session state record, pending points of messages, batches of rows
// through the format callback, lazy repeated rows, sessions and the stateful statements.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_test_support.h"
#include "clientlib/libtavl.h"
#include "clientlib/qubapi.h"
#include "clientlib/qubtavl.h"

namespace {

using qubsim::test::use_world;

// 64-byte slots, ten per column buffer, so batches are not cut below ten rows.
constexpr uint32_t kRowSize = 64;
constexpr int32_t kSlots = 10;

// Writes a value into its slot as the test reads it: TRUE/FALSE, %g, the text, or NULL.
int copy_cell(const void* value, char* output, uint32_t size, const int32_t* type) {
  // The slot is zeroed first; snprintf writes at most `size` bytes and ends them with a NUL.
  std::memset(output, 0, size);
  if (value == nullptr) {
    std::snprintf(output, size, "NULL");
  } else if (*type == TAVL_TYPE_BOOL) {
    std::snprintf(output, size, "%s",
                  *static_cast<const unsigned char*>(value) != 0 ? "TRUE" : "FALSE");
  } else if (*type == TAVL_TYPE_DOUBLE) {
    // %g gives 3.7 as "3.7" and -1e308 as "-1e+308".
    std::snprintf(output, size, "%g", *static_cast<const double*>(value));
  } else {
    std::snprintf(output, size, "%s", static_cast<const char*>(value));
  }
  return 0;
}

// A world, the library started, and the calls of the shell around one session record.
class CurrentLibraryTest : public ::testing::Test {
 protected:
  // The init block is all zeros; TavLInit only checks that it is there.
  void start(const std::string& world) {
    use_world(world);
    unsigned char block[TAVL_INIT_BLOCK_SIZE] = {};
    ASSERT_EQ(TavLInit(block), 0);
  }
  void TearDown() override { qubsim::reset_process(); }

  // Creates a session with a zeroed record; returns the result, the id in `id`.
  int create(const char* user, const char* password, const char* host = "localhost",
             const char* new_password = nullptr) {
    // The record is zeroed for each creation; new_password is cast because the record field is not
    // const, and the id starts at 0xFFFF to show the call wrote it.
    record = TavLSessionState{};
    record.new_password = const_cast<char*>(new_password);
    id = 0xFFFF;
    return TavLSessionCreate(host, user, password, &record, &id);
  }
  // Every pending message, "level number text", the head from the record, the rest
  // fetched; "invalid" when the session shows as invalid.
  std::vector<std::string> drain() {
    // The first level comes from the record; each TavLMessageFetch pops the head and returns the
    // next level, while record.number and record.text then describe the new head.
    std::vector<std::string> seen;
    for (int level = record.level; level != TAVL_STATUS_NO_MORE_MESSAGES;
         level = TavLMessageFetch(id)) {
      // The cap of 100 ends a queue that never empties instead of looping forever, and is reported
      // as "invalid".
      if (level == TAVL_STATUS_INVALID_SESSION || seen.size() > 100) {
        seen.push_back("invalid");
        break;
      }
      seen.push_back(std::to_string(level) + " " + std::to_string(record.number) + " " +
                     record.text);
    }
    // After draining, the record must show no more messages, or an invalid session when the drain
    // ended that way.
    EXPECT_EQ(record.level, seen.empty() || seen.back() != "invalid" ? TAVL_STATUS_NO_MORE_MESSAGES
                                                                     : TAVL_STATUS_INVALID_SESSION);
    return seen;
  }
  // Runs a statement as the shell does and returns a transcript: "exec S, columns N",
  // then "STEP: message" for each message drained after each step (exec, describe,
  // define J, batch K, end) and "row: a|b|..." for each row.
  std::vector<std::string> run(const char* statement) {
    std::vector<std::string> out;
    auto step = [&](const std::string& name) {
      for (const std::string& message : drain()) out.push_back(name + ": " + message);
    };
    int status = TavLExec(id, statement, 0);
    out.push_back("exec " + std::to_string(status) + ", columns " +
                  std::to_string(record.column_count));
    step("exec");
    uint32_t n = record.column_count;
    // A failure status or no columns means every message was drained at exec, so the run stops
    // there.
    if (status >= 2 || n == 0) return out;
    std::vector<TavLColumnDescriptor> descriptors(n);
    EXPECT_EQ(TavLOutputDescribe(id, 1, n, descriptors.data()), 0);
    step("describe");
    // Buffers start filled with 'x' so a slot the callback never wrote would show in the rows.
    buffers.assign(n, std::vector<char>(kRowSize * kSlots, 'x'));
    for (uint32_t j = 0; j < n; ++j) {
      EXPECT_EQ(TavLColumnDefine(id, j + 1, buffers[j].data(), kRowSize, 11, kSlots, copy_cell,
                                 &descriptors[j].type),
                0);
      step("define " + std::to_string(j + 1));
    }
    // Fetches until the result is non-zero, reading only the batch_row_count slots of each batch.
    for (int batch = 1; TavLOutputFetch(id, 0) == 0; ++batch) {
      for (uint32_t i = 0; i < record.batch_row_count; ++i) {
        std::string row = "row:";
        for (uint32_t j = 0; j < n; ++j)
          row += std::string(j == 0 ? " " : "|") + &buffers[j][i * kRowSize];
        out.push_back(row);
      }
      step("batch " + std::to_string(batch));
    }
    // Drains what the final fetch pended when it found no more rows.
    step("end");
    return out;
  }

  TavLSessionState record{};
  uint16_t id = 0;
  std::vector<std::vector<char>> buffers;
};

constexpr const char* kAdmin = R"({"name": "admin", "password": "pw"})";

// Appends `members` to the server object after its users array, so callers pass text starting with
// a comma.
std::string one_server(const std::string& members, const char* release = "6.5.5") {
  return std::string(R"({"servers": [{"hosts": ["localhost", "127.0.0.1"], "release": ")") +
         release + R"(", "users": [)" + kAdmin + "]" + members + "}]}";
}

// Twelve rows with ten slots make two batches, so "batch:2" pends after the last rows and
// "batch:3" never does. The messages are listed out of order but appear by point, and one without
// "at" shows at the end.
TEST_F(CurrentLibraryTest, MessagesBecomePendingAtTheirPoints) {
  start(one_server(R"(, "statements": [{
      "match": "points",
      "columns": [{"name": "n", "type": "double"}, {"name": "t"}],
      "rows": [[1, "a"], [2, "b"], [3, "c"], [4, "d"], [5, "e"], [6, "f"], [7, "g"], [8, "h"], [9, "i"],
               [10, "j"], [11, "k"], [12, "l"]],
      "messages": [
        {"level": 1, "number": 5, "text": "at end"},
        {"level": 0, "number": 1, "text": "at exec", "at": "exec"},
        {"level": 0, "number": 3, "text": "at define", "at": "define"},
        {"level": 2, "number": 4, "text": "after batch 2", "at": "batch:2"},
        {"level": 0, "number": 2, "text": "at describe", "at": "describe"},
        {"level": 0, "number": 6, "text": "never: there is no batch 3", "at": "batch:3"}]}])"));
  ASSERT_EQ(create("admin", "pw"), 0);
  // Drops the session-opened message so the transcript holds only the statement's.
  drain();
  const std::vector<std::string> expected = {"exec 0, columns 2",
                                             "exec: 0 1 at exec",
                                             "describe: 0 2 at describe",
                                             "define 2: 0 3 at define",
                                             "row: 1|a",
                                             "row: 2|b",
                                             "row: 3|c",
                                             "row: 4|d",
                                             "row: 5|e",
                                             "row: 6|f",
                                             "row: 7|g",
                                             "row: 8|h",
                                             "row: 9|i",
                                             "row: 10|j",
                                             "row: 11|k",
                                             "row: 12|l",
                                             "batch 2: 2 4 after batch 2",
                                             "end: 1 5 at end"};
  EXPECT_EQ(run("points"), expected);
  EXPECT_EQ(TavLOutputFetch(id, 0), 1);  // stays at the end, no message again
  EXPECT_EQ(record.level, TAVL_STATUS_NO_MORE_MESSAGES);
}

// Without rows every message pends at exec, whatever its point. A status of 5 shows 0 columns even
// with rows in the world; status 110 shows its messages, then an invalid session.
TEST_F(CurrentLibraryTest, WithoutColumnsOrWithAnErrorStatusEveryMessageIsPendingAtExec) {
  start(one_server(R"(, "statements": [
      {"match": "no columns", "status": 1,
       "messages": [{"number": 1, "text": "one", "at": "end"}, {"number": 2, "text": "two", "at": "batch:1"}]},
      {"match": "error", "status": 5, "columns": [{"name": "c"}], "rows": [["x"]],
       "messages": [{"level": 2, "number": 3, "text": "three", "at": "describe"}]},
      {"match": "gone", "status": 110, "messages": [{"number": 4, "text": "four", "at": "end"}]},
      {"match": "gone quietly", "status": 110}])"));
  ASSERT_EQ(create("admin", "pw"), 0);
  drain();
  EXPECT_EQ(run("no columns"),
            (std::vector<std::string>{"exec 1, columns 0", "exec: 0 1 one", "exec: 0 2 two"}));
  EXPECT_EQ(run("error"), (std::vector<std::string>{"exec 5, columns 0", "exec: 2 3 three"}));
  EXPECT_EQ(run("gone"),
            (std::vector<std::string>{"exec 110, columns 0", "exec: 0 4 four", "exec: invalid"}));
  EXPECT_EQ(run("gone quietly"),
            (std::vector<std::string>{"exec 110, columns 0", "exec: invalid"}));
  // Stays invalid until the next statement; an unknown statement then fails with status 2 and its
  // own message.
  EXPECT_EQ(TavLMessageFetch(id), TAVL_STATUS_INVALID_SESSION);  // until the next statement
  EXPECT_EQ(run("unknown thing"),
            (std::vector<std::string>{"exec 2, columns 0", "exec: 2 1051030 Unknown statement"}));
}

// Values follow the column type, not their JSON form: 0 and 2.5 in the bool column give FALSE and
// TRUE, true in the double column gives 1, 42 in the text column gives "42", and 1.50 keeps its
// text.
TEST_F(CurrentLibraryTest, ValuesReachTheCallbackByColumnType) {
  start(one_server(R"(, "statements": [{"match": "values",
      "columns": [{"name": "b", "type": "bool"}, {"name": "d", "type": "double"}, {"name": "t", "type": "text"}],
      "rows": [[true, 3.7, "x y"], [0, true, 42], [2.5, -1e308, 1.50], [null, null, null]]}])"));
  ASSERT_EQ(create("admin", "pw"), 0);
  EXPECT_EQ(run("values"),
            (std::vector<std::string>{"exec 0, columns 3", "row: TRUE|3.7|x y", "row: FALSE|1|42",
                                      "row: TRUE|-1e+308|1.50", "row: NULL|NULL|NULL"}));
}

// The two rows repeat to 25, alternating "a" and NULL; a NULL row must overwrite the slot rather
// than leave the "a" of the row before.
TEST_F(CurrentLibraryTest, EverySlotOfABatchIsWrittenAnewOnEveryFetch) {
  start(one_server(R"(, "statements": [{"match": "s", "columns": [{"name": "c", "type": "text"}],
      "rows": [["a"], [null]], "repeat_rows": 25}])"));
  ASSERT_EQ(create("admin", "pw"), 0);
  std::vector<std::string> transcript = run("s");
  std::vector<std::string> rows(transcript.begin() + 1, transcript.end());
  ASSERT_EQ(rows.size(), 25u);
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(rows[k], k % 2 == 0 ? "row: a" : "row: NULL") << k;
  EXPECT_EQ(record.batch_row_count, 5u);  // the last batch
}

// Twenty-five rows come in three batches, each waiting 40 ms, so the run takes at least 120 ms.
TEST_F(CurrentLibraryTest, BatchDelayWaitsBeforeEachBatch) {
  start(one_server(R"(, "statements": [{"match": "slow", "columns": [{"name": "c", "type": "text"}],
      "rows": [["a"]], "repeat_rows": 25, "batch_delay_ms": 40}])"));
  ASSERT_EQ(create("admin", "pw"), 0);
  auto begin = std::chrono::steady_clock::now();
  std::vector<std::string> transcript = run("slow");
  auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(transcript.size(), 1u + 25u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(3 * 40));  // batches of 10, 10 and 5 rows
}

// Columns are defined without a describe; row k must read k mod 3 across all ten million rows.
TEST_F(CurrentLibraryTest, TenMillionRepeatedRowsAreProducedLazily) {
  start(
      one_server(R"(, "statements": [{"match": "big", "columns": [{"name": "n", "type": "double"}],
      "rows": [[0], [1], [2]], "repeat_rows": 10000000}])"));
  ASSERT_EQ(create("admin", "pw"), 0);
  ASSERT_EQ(TavLExec(id, "big", 0), 0);
  std::vector<char> buffer(kRowSize * kSlots);
  int32_t type = TAVL_TYPE_DOUBLE;
  ASSERT_EQ(TavLColumnDefine(id, 1, buffer.data(), kRowSize, 11, kSlots, copy_cell, &type), 0);
  uint64_t delivered = 0;
  bool in_order = true;
  while (TavLOutputFetch(id, 0) == 0) {
    for (uint32_t i = 0; i < record.batch_row_count; ++i, ++delivered) {
      in_order = in_order && std::strtoul(&buffer[i * kRowSize], nullptr, 10) == delivered % 3;
    }
  }
  EXPECT_EQ(delivered, 10000000u);
  EXPECT_TRUE(in_order);
}

// Describing columns 1 to 3 of two fails, as does column 0; the long name is cut to 63 characters
// and the numeric type 7 passes through unchanged.
TEST_F(CurrentLibraryTest, DescribeAndDefineRefuseWhatTheStatementDoesNotHave) {
  start(one_server(R"(, "statements": [{"match": "s",
      "columns": [{"name": "a_name_longer_than_sixty_three_bytes_is_cut_to_sixty_three_bytes_here", "type": 7},
                  {"name": "b", "type": "bool"}], "rows": [[1, true]]}])"));
  ASSERT_EQ(create("admin", "pw"), 0);
  ASSERT_EQ(TavLExec(id, "s", 0), 0);
  TavLColumnDescriptor descriptors[3];
  EXPECT_GE(TavLOutputDescribe(id, 1, 3, descriptors), 2);
  EXPECT_GE(TavLOutputDescribe(id, 0, 1, descriptors), 2);
  ASSERT_EQ(TavLOutputDescribe(id, 1, 2, descriptors), 0);
  EXPECT_EQ(std::string(descriptors[0].name),
            std::string("a_name_longer_than_sixty_three_bytes_is_cut_to_sixty_three_bytes")
                .substr(0, 63));
  EXPECT_EQ(descriptors[0].type, 7);
  EXPECT_EQ(std::string(descriptors[1].name), "b");
  EXPECT_EQ(descriptors[1].type, TAVL_TYPE_BOOL);
  char buffer[kRowSize * kSlots];
  // Column 3 does not exist and data type 12 is not 11, so both defines fail.
  EXPECT_GE(TavLColumnDefine(id, 3, buffer, kRowSize, 11, kSlots, copy_cell, nullptr), 2);
  EXPECT_GE(TavLColumnDefine(id, 1, buffer, kRowSize, 12, kSlots, copy_cell, nullptr), 2);
  // An id no session ever had answers TAVL_STATUS_INVALID_SESSION for describe, fetch and message
  // fetch.
  EXPECT_EQ(TavLOutputDescribe(999, 1, 1, descriptors), TAVL_STATUS_INVALID_SESSION);
  EXPECT_EQ(TavLOutputFetch(999, 0), TAVL_STATUS_INVALID_SESSION);
  EXPECT_EQ(TavLMessageFetch(999), TAVL_STATUS_INVALID_SESSION);
}

TEST_F(CurrentLibraryTest, SessionCreationAnswersWithOneMessage) {
  start(R"({"servers": [
      {"hosts": ["LocalHost", "127.0.0.1"], "release": "6.5", "users": [
        {"name": "admin", "password": "pw"},
        {"name": "fresh", "password": "pw", "must_change": true},
        {"name": "old", "password": "pw", "expired": true}]},
      {"hosts": ["legacy"], "release": "6.4.9", "users": [{"name": "admin", "password": "pw"}]},
      {"hosts": ["full"], "release": "7.0", "max_sessions": 0, "users": [{"name": "admin", "password": "pw"}]}]})");
  struct Case {
    const char* host;
    const char* user;
    const char* password;
    int result;
    std::string message;
  } const cases[] = {
      {"localhost", "admin", "pw", 0, "0 1051010 Session * opened for user admin on localhost"},
      {"", "admin", "pw", 0, "0 1051010 Session * opened for user admin on 127.0.0.1"},
      {"localhost", "admin", "PW", 2,
       "2 1051020 Login refused for user admin: wrong user name or password"},
      {"localhost", "nobody", "pw", 2,
       "2 1051020 Login refused for user nobody: wrong user name or password"},
      {"elsewhere", "admin", "pw", 2, "2 1051021 No server answers at host elsewhere"},
      {"legacy", "admin", "pw", 2, "2 1051023 Server at legacy needs the other statement library"},
      {"full", "admin", "pw", 2, "2 101 No free session on the server at full"},
      {"localhost", "fresh", "pw", 2, "2 107 The password of user fresh must be changed"},
      {"localhost", "old", "pw", 2, "2 107 The password of user old must be changed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create(c.user, c.password, c.host), c.result) << c.host << " " << c.user;
    // Even a refused creation gets a non-zero id.
    EXPECT_NE(id, 0) << c.host << " " << c.user;
    std::string message = c.message;
    // The '*' in the expected text stands for the id the call gave out.
    if (std::size_t star = message.find('*'); star != std::string::npos)
      message.replace(star, 1, std::to_string(id));
    EXPECT_EQ(drain(), std::vector<std::string>{message}) << c.host << " " << c.user;
    EXPECT_EQ(TavLMessageFetch(id), TAVL_STATUS_NO_MORE_MESSAGES);  // a refused id still answers
    // A refused id answers message fetches, but a statement on it is refused and the record shows
    // an invalid session.
    if (c.result != 0) {
      EXPECT_EQ(TavLExec(id, "display user", 0), TAVL_STATUS_INVALID_SESSION);
      EXPECT_EQ(record.level, TAVL_STATUS_INVALID_SESSION);
    }
  }
}

// With max_sessions 2, the third creation is refused with TAVL_STATUS_NO_FREE_SESSION in
// record.number; destroying one frees a place, and the next session gets a new id.
TEST_F(CurrentLibraryTest, MaxSessionsAreGrantedAtOnceAndFreedByDestroy) {
  start(one_server(R"(, "max_sessions": 2)"));
  ASSERT_EQ(create("admin", "pw"), 0);
  uint16_t first = id;
  ASSERT_EQ(create("admin", "pw"), 0);
  uint16_t second = id;
  EXPECT_NE(first, second);
  EXPECT_EQ(create("admin", "pw"), 2);
  EXPECT_EQ(record.number, TAVL_STATUS_NO_FREE_SESSION);
  uint16_t refused = id;
  EXPECT_NE(refused, 0);
  EXPECT_EQ(TavLSessionDestroy(refused), 0);  // a message-only session can be destroyed too
  EXPECT_EQ(TavLSessionDestroy(first), 0);
  EXPECT_EQ(TavLSessionDestroy(first), TAVL_STATUS_INVALID_SESSION);
  EXPECT_EQ(TavLExec(first, "display user", 0), TAVL_STATUS_INVALID_SESSION);
  EXPECT_EQ(create("admin", "pw"), 0);
  EXPECT_NE(id, first);  // identifiers are not taken again at once
}

// With max_sessions 1, the change that opens the session leaves no room, so the last case is
// refused for no free session; only "new" opens once that session is destroyed.
TEST_F(CurrentLibraryTest, APasswordChangeThroughTheRecordOpensTheSession) {
  start(R"({"servers": [{"hosts": ["localhost"], "release": "6.5", "max_sessions": 1,
      "users": [{"name": "fresh", "password": "old", "must_change": true}]}]})");
  struct Case {
    const char* old_password;
    const char* new_password;
    std::string message;
  } const cases[] = {
      {"wrong", "new", "2 1051020 Login refused for user fresh: wrong user name or password"},
      {"old", "", "2 1051024 The new password must not be empty"},
      {"old", "new", "0 1051010 Session * opened for user fresh on localhost"},
      {"new", "newer",
       "2 101 No free session on the server at localhost"},  // the password stays "new"
  };
  uint16_t opened = 0;
  for (const Case& c : cases) {
    if (create("fresh", c.old_password, "localhost", c.new_password) == 0) opened = id;
    std::string message = c.message;
    if (std::size_t star = message.find('*'); star != std::string::npos)
      message.replace(star, 1, std::to_string(id));
    EXPECT_EQ(drain(), std::vector<std::string>{message}) << c.new_password;
  }
  ASSERT_NE(opened, 0);
  EXPECT_EQ(TavLSessionDestroy(opened), 0);
  EXPECT_EQ(create("fresh", "old"), 2);
  EXPECT_EQ(create("fresh", "newer"), 2);
  EXPECT_EQ(create("fresh", "new"), 0);  // no longer must change
}

// Statements change the world: a created user can log in and shows in "display user", sessions
// show with their ids, a second create is refused even with upper-case keywords, and a dropped
// user can no longer log in.
TEST_F(CurrentLibraryTest, StatefulStatementsChangeAndShowTheServer) {
  start(R"({"servers": [{"hosts": ["localhost"], "release": "6.5",
      "users": [{"name": "admin", "password": "pw"}, {"name": "guest", "password": "pw"}]}]})");
  ASSERT_EQ(create("admin", "pw"), 0);
  uint16_t admin = id;
  drain();
  const std::vector<std::string> created = {"exec 0, columns 0", "exec: 0 1051040 User bob created",
                                            "exec: 0 1241045 Statement done"};
  EXPECT_EQ(run("create user bob identified by 'Secret 1'"), created);
  EXPECT_EQ(
      run("CREATE USER bob IDENTIFIED BY 'x'"),
      (std::vector<std::string>{"exec 2, columns 0", "exec: 2 1051041 User bob already exists"}));
  ASSERT_EQ(create("bob", "Secret 1"), 0);
  uint16_t bob = id;
  drain();
  EXPECT_EQ(run("display user"),
            (std::vector<std::string>{"exec 0, columns 2", "row: admin|TRUE", "row: guest|FALSE",
                                      "row: bob|TRUE", "end: 0 1241045 Statement done"}));
  EXPECT_EQ(
      run("display session"),
      (std::vector<std::string>{
          "exec 0, columns 3", "row: " + std::to_string(admin) + "|admin|localhost",
          "row: " + std::to_string(bob) + "|bob|localhost", "end: 0 1241045 Statement done"}));
  EXPECT_EQ(run("drop user bob"),
            (std::vector<std::string>{"exec 0, columns 0", "exec: 0 1051042 User bob dropped",
                                      "exec: 0 1241045 Statement done"}));
  EXPECT_EQ(
      run("drop user bob"),
      (std::vector<std::string>{"exec 2, columns 0", "exec: 2 1051043 User bob does not exist"}));
  EXPECT_EQ(run("create user eve identified by ''"),
            (std::vector<std::string>{"exec 2, columns 0",
                                      "exec: 2 1051024 The new password must not be empty"}));
  EXPECT_EQ(create("bob", "Secret 1"), 2);
}

// Creation before TavLInit is refused with its own message; after TavLTerm the open session is
// invalid and a second TavLTerm fails.
TEST_F(CurrentLibraryTest, AStoppedOrNeverStartedLibraryOpensNoSession) {
  use_world(one_server(""));
  EXPECT_EQ(create("admin", "pw"), 2);
  EXPECT_EQ(drain(),
            std::vector<std::string>{"2 1051027 The statement library has not been started"});
  unsigned char block[TAVL_INIT_BLOCK_SIZE] = {};
  ASSERT_EQ(TavLInit(block), 0);
  ASSERT_EQ(create("admin", "pw"), 0);
  uint16_t open = id;
  EXPECT_EQ(TavLTerm(), 0);
  EXPECT_EQ(TavLExec(open, "display user", 0), TAVL_STATUS_INVALID_SESSION);
  EXPECT_NE(TavLTerm(), 0);
}

// The process is reset after the variable is set so the broken file is read; the parse error goes
// to stderr once, nothing to stdout, both libraries still start, and every login is refused.
TEST_F(CurrentLibraryTest, AnUnreadableWorldIsReportedOnceAndRefusesEveryLogin) {
  qubsim::test::TempDir dir;
  std::string path = dir.write("broken.json", "{\"servers\": [}");
  qubsim::test::ScopedEnv servers("QUBEON_SERVERS", path.c_str());
  qubsim::reset_process();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  unsigned char block[TAVL_INIT_BLOCK_SIZE] = {};
  EXPECT_EQ(TavLInit(block), 0);
  EXPECT_EQ(TavlStart(), 0);
  QubInitRecord init{};
  init.api_version = QUB_API_VERSION;
  QubInstance instance = nullptr;
  EXPECT_EQ(QubInit(&init, &instance), 0);
  int32_t count = 0;
  void* list = nullptr;
  QubContext context = nullptr;
  EXPECT_EQ(QubLogin(instance, "localhost", "admin", "pw", &count, &list, &context), 1051022);
  EXPECT_EQ(create("admin", "pw"), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            path +
                ":1:14: syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
                "literal\n");
  EXPECT_EQ(drain(), std::vector<std::string>{"2 1051022 The server world could not be read"});
}

// One line per call with its session id and escaped statement: tab, newline and backslash come out
// as \t, \n and \\. Neither password nor new password appears.
TEST_F(CurrentLibraryTest, TheTraceHasOneLinePerCallAndNoPassword) {
  qubsim::test::TempDir dir;
  std::string path = dir.file("trace");
  qubsim::test::ScopedEnv trace("QUBEON_TRACE", path.c_str());
  start(one_server(""));
  ASSERT_EQ(create("admin", "pw", "localhost", "secret-new"), 0);
  TavLExec(id, "display\tuser\nnow \\", 0);
  TavLMessageFetch(id);
  TavLSessionDestroy(id);
  TavLTerm();
  std::string expected = "TavLInit\nTavLSessionCreate localhost admin\nTavLExec " +
                         std::to_string(id) + " display\\tuser\\nnow \\\\\nTavLMessageFetch " +
                         std::to_string(id) + "\nTavLSessionDestroy " + std::to_string(id) +
                         "\nTavLTerm\n";
  EXPECT_EQ(qubsim::test::read_file(path), expected);
}

}  // namespace
