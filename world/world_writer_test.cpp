// Tests of writing world files: the layout, read → write → read giving the same world
// (over the example and fixture worlds and every recorded construct), row lines and the
// values JSON cannot hold, rows copied from a file in bounded blocks, and write failures.
#include "world/world_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "world/world_reader.h"

namespace {

using qubsim::Cell;
using qubsim::Row;
using qubsim::World;
using qubsim::WorldLoad;
using qubsim::WorldWrite;

// An unnamed temporary file, closed at the end.
class TempFile {
 public:
  // O_TMPFILE opens a file with no name in /tmp, and the file is removed once closed. fd_ is -1 if
  // the open fails, and the destructor then closes nothing.
  TempFile() : fd_(::open("/tmp", O_TMPFILE | O_RDWR, 0600)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  // The whole file.
  std::string text() const {
    // Reads with pread from offset 0, so the offset used by write_world and append is left where
    // it was. Reading stops at end of file or on an error.
    std::string all;
    char block[4096];
    ssize_t got;
    for (off_t at = 0; (got = ::pread(fd_, block, sizeof block, at)) > 0; at += got) {
      all.append(block, static_cast<std::size_t>(got));
    }
    return all;
  }
  void append(const std::string& text) const {
    // Writes at the current offset, so successive appends follow one another.
    ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  int fd_;
};

// The text write_world gives for the world.
std::string written(const World& world, WorldWrite* outcome = nullptr) {
  // Failures are reported with EXPECT, so the text is still returned and the caller can report
  // more.
  TempFile file;
  EXPECT_GE(file.fd(), 0) << std::strerror(errno);
  WorldWrite result = qubsim::write_world(world, file.fd());
  EXPECT_TRUE(result.written()) << result.failure;
  if (outcome != nullptr) *outcome = result;
  return file.text();
}

World read(const std::string& text) {
  // On a failed load the fault and the text are reported, and an empty World is returned so the
  // test can go on.
  WorldLoad load = qubsim::load_world_text(text, "w.json");
  EXPECT_TRUE(load.world) << load.fault << "\n" << text;
  return load.world ? *load.world : World{};
}

// Read, written and read again: the same world, and written again the same text.
void expect_round_trip(const std::string& text, const std::string& name) {
  // Two checks: the model must survive a write, and writing must be stable, with the second write
  // giving the same bytes as the first.
  World first = read(text);
  std::string once = written(first);
  World second = read(once);
  EXPECT_TRUE(first == second) << name << " written as\n" << once;
  EXPECT_EQ(written(second), once) << name;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WorldWriterTest, ExampleAndFixtureWorldsComeBackAsTheyWere) {
  for (const char* path :
       {"examples/legacy-world.json", "examples/expired-world.json",
        "tests/e2e/fixtures/big-table.json", "tests/e2e/fixtures/formats.json",
        "tests/e2e/fixtures/no-free-session.json", "tests/e2e/fixtures/no-servers.json",
        "tests/e2e/fixtures/two-servers.json"}) {
    expect_round_trip(file_text(std::string(TSH_SOURCE_DIR) + "/" + path), path);
  }
}

// Every key, each construct of recordings among them, written in the documented order.
const char* const kEveryKey = R"({
  "servers": [
    {
      "hosts": ["db1", "DB1.example"],
      "release": "6.5.5",
      "max_sessions": 2,
      "users": [
        {"name": "admin", "password": "pw"},
        {"name": "old", "password": "", "expired": true, "must_change": true},
        {"name": "ann", "logins": ["opened", "refused", "expired", "must_change", "no_free_session"]}
      ],
      "statements": [
        {
          "match": "display stock",
          "status": 1,
          "columns": [
            {"name": "item", "type": "text"},
            {"name": "count", "type": "double"},
            {"name": "ok", "type": "bool"},
            {"name": "odd", "type": 17}
          ],
          "rows": [
            ["bolt", 12, true, -3],
            ["né, \"q\"\\\n\t\r\u0001\u001f", 2.50, false, 18446744073709551615],
            [null, -0.0, 1e3, 18446744073709551616]
          ],
          "repeat_rows": 7,
          "batch_delay_ms": 20,
          "messages": [
            {"level": -32768, "number": -2147483648, "text": "exec", "at": "exec"},
            {"level": 0, "number": 2, "text": "", "at": "describe"},
            {"level": 0, "number": 3, "text": "define", "at": "define"},
            {"level": 1, "number": 4, "text": "batch", "at": "batch:18446744073709551615"},
            {"level": 32767, "number": 2147483647, "text": "end"}
          ],
          "broken_message_stack": true
        },
        {
          "match": "create user bob identified by profile p",
          "any_word": [5, 8],
          "answers": [
            {
              "status": 0,
              "messages": [
                {"level": 0, "number": 1051040, "text": "User BOB created", "at": "exec"}
              ]
            },
            {
              "status": 2,
              "columns": [
                {"name": "c", "type": "text"}
              ],
              "rows": [
                ["x"]
              ]
            }
          ]
        },
        {
          "match": "",
          "status": -1
        }
      ],
      "unknown_statement": {
        "status": 3,
        "messages": [
          {"level": 2, "number": 1, "text": "No such statement", "at": "exec"}
        ]
      }
    },
    {
      "hosts": ["old"],
      "release": "6.2",
      "statements": [
        {
          "match": "legacy",
          "status": 0,
          "columns": [
            {"name": "i", "type": 0},
            {"name": "t", "type": 6},
            {"name": "code", "type": -5}
          ],
          "rows": [
            [1, "a", 2]
          ]
        }
      ],
      "unknown_statement": {
        "status": 2
      }
    }
  ]
}
)";

TEST(WorldWriterTest, KeysComeInTheirOrderAndRowsMessagesAndUsersOneALine) {
  // An exact comparison. The input is already in the writer's layout, so key order, line breaks,
  // indents, escapes and numbers kept as read, such as 2.50, must come out unchanged.
  EXPECT_EQ(written(read(kEveryKey)), kEveryKey);
  expect_round_trip(kEveryKey, "every key");
}

TEST(WorldWriterTest, KeysHoldingWhatLeavingThemOutMeansAreLeftOut) {
  const char* const sparse = R"({"servers": [{"hosts": ["h"], "release": "6.5.0",
      "statements": [{"match": "S", "status": 0, "columns": [], "rows": [], "repeat_rows": 0,
                      "batch_delay_ms": 0, "messages": [], "broken_message_stack": false}],
      "unknown_statement": {"status": 2, "messages": [
        {"level": 2, "number": 1051030, "text": "Unknown statement", "at": "exec"}]}},
      {"hosts": ["i"], "release": "6.5", "users": [], "statements": []}]})";
  // Every key holding what its absence means disappears: empty columns, rows, messages, users and
  // statements, zero repeat_rows and delay, and false broken_message_stack. The unknown_statement
  // must equal the default, since it is dropped. "6.5.0" is written "6.5".
  EXPECT_EQ(written(read(sparse)), R"({
  "servers": [
    {
      "hosts": ["h"],
      "release": "6.5",
      "statements": [
        {
          "match": "s",
          "status": 0
        }
      ]
    },
    {
      "hosts": ["i"],
      "release": "6.5"
    }
  ]
}
)");
  // An empty world goes through objects with no elements, giving "[]" on the servers line.
  EXPECT_EQ(written(World{}), "{\n  \"servers\": []\n}\n");
}

TEST(WorldWriterTest, TheExampleOfTheDocumentationIsWhatItWrites) {
  std::string doc = file_text(std::string(TSH_SOURCE_DIR) + "/docs/world-file.md");
  std::size_t section = doc.find("## Writing a world");
  ASSERT_NE(section, std::string::npos);
  std::size_t begin = doc.find("```json\n", section);
  ASSERT_NE(begin, std::string::npos);
  // 8 is the length of "```json\n"; the example runs from there up to the next closing fence.
  begin += 8;
  std::string example = doc.substr(begin, doc.find("```\n", begin) - begin);
  EXPECT_EQ(written(read(example)), example);
}

// Shorthand for a floating cell carrying the text that floating_cell gives it.
Cell floating(double value) { return qubsim::floating_cell(value); }

TEST(RowLineTest, EachCellAsJsonWritesItAndWhatItCannotHoldIsFlagged) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // A text that differs from what floating_cell would give, to show the cell's text is written as
  // it stands.
  Cell written_as = qubsim::floating_cell(2.5);
  written_as.text = "2.50";
  Cell without_text = qubsim::floating_cell(0.25);
  // With no text, the writer falls back to floating_cell's text, which gives 0.25.
  without_text.text.clear();
  // faithful is per row: the NaN row is false even though its "a" cell is fine. '/' and 0x7F pass
  // unescaped, and NUL needs an explicit length of 5. Invalid bytes each become one U+FFFD:
  // "caf\xE9" one, "\xC0\xAF" two, the surrogate three, "\xF4\x90\x80\x80" four, the cut
  // "\xE2\x82" two.
  struct Case {
    Row row;
    const char* line;
    bool faithful;
  } const cases[] = {
      {{}, "[]", true},
      {{qubsim::null_cell(), qubsim::bool_cell(true), qubsim::bool_cell(false)},
       "[null, true, false]",
       true},
      {{qubsim::integer_cell(std::numeric_limits<std::int64_t>::min()), qubsim::integer_cell(0),
        qubsim::unsigned_cell(std::numeric_limits<std::uint64_t>::max())},
       "[-9223372036854775808, 0, 18446744073709551615]",
       true},
      {{written_as, without_text, floating(12), floating(-0.0), floating(1e300), floating(0.1)},
       "[2.50, 0.25, 12.0, -0.0, 1e+300, 0.1]",
       true},
      {{floating(std::nan("")), qubsim::text_cell("a")}, "[null, \"a\"]", false},
      {{floating(kInfinity)}, "[null]", false},
      {{floating(-kInfinity)}, "[null]", false},
      {{floating(std::numeric_limits<double>::max())}, "[1.7976931348623157e+308]", true},
      {{qubsim::text_cell("q\"b\\s/\n\t\r\b\f\x01\x1f\x7f")},
       "[\"q\\\"b\\\\s/\\n\\t\\r\\u0008\\u000c\\u0001\\u001f\x7f\"]",
       true},
      {{qubsim::text_cell(std::string("nul\0x", 5))}, "[\"nul\\u0000x\"]", true},
      // UTF-8 up to four bytes passes; a byte outside a character becomes U+FFFD
      {{qubsim::text_cell("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF")},
       "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"]",
       true},
      {{qubsim::text_cell("caf\xE9")}, "[\"caf\xEF\xBF\xBD\"]", false},
      {{qubsim::text_cell("\xC0\xAF")}, "[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]", false},  // overlong
      {{qubsim::text_cell("\xED\xA0\x80")},  // a surrogate
       "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]",
       false},
      {{qubsim::text_cell("\xF4\x90\x80\x80")},  // beyond U+10FFFF
       "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]",
       false},
      {{qubsim::text_cell("\xE2\x82")}, "[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]", false},  // cut short
  };
  for (const Case& c : cases) {
    qubsim::RowLine line = qubsim::row_line(c.row);
    EXPECT_EQ(line.text, c.line);
    EXPECT_EQ(line.faithful, c.faithful) << c.line;
  }
}

// The cells the helpers make read back as the same cells, as the rows of a statement.
TEST(RowLineTest, HelperCellsReadBackAsTheyWere) {
  // Values that stress the round trip: both signs of integer, an unsigned, -0.0, the subnormal
  // 1e-320, 0.30000000000000004, a two-byte UTF-8 string, null and true.
  Row row = {qubsim::integer_cell(-5),   qubsim::integer_cell(5),   qubsim::unsigned_cell(7),
             floating(12),               floating(-0.0),            floating(1e-320),
             floating(0.30000000000000004), qubsim::text_cell("\xC3\xA9"), qubsim::null_cell(),
             qubsim::bool_cell(true)};
  std::string columns;
  // One empty column object per cell, so the columns match the row's width: ten cells give ten
  // "{}".
  for (std::size_t j = 0; j < row.size(); ++j) columns += std::string(j ? ", " : "") + "{}";
  World world = read(R"({"servers": [{"hosts": ["h"], "release": "6.5", "statements": [
      {"match": "s", "columns": [)" + columns + R"(], "rows": [)" + qubsim::row_line(row).text +
                     "]}]}]}");
  ASSERT_EQ(world.servers.size(), 1u);
  EXPECT_EQ((*world.servers[0].statements[0].answers[0].rows)[0], row);
}

// A world with one statement of the given rows (written by row_line) in `file`.
World world_with_rows_in(const TempFile& file, std::uint64_t begin, std::uint64_t end,
                         std::uint64_t count) {
  // Two answers make the statement write an "answers" array. The rows then sit at
  // servers[0].statements[0].answers[1].rows, the path the failures name.
  World world = read(R"({"servers": [{"hosts": ["h"], "release": "6.5", "statements": [
      {"match": "s", "answers": [{"status": 1}, {"columns": [{"name": "n"}, {"name": "t"}]}]}]}]})");
  world.servers[0].statements[0].answers[1].rows_in_file =
      qubsim::RowsInFile{file.fd(), begin, end, count};
  return world;
}

TEST(RowsInFileTest, RowLinesAreCopiedIntoPlaceBlockByBlock) {
  // Rows across many blocks, one far longer than a block, between bytes of other rows.
  TempFile file;
  // Rows before begin and after end must not appear in the output.
  file.append("[\"not this\"]\n");
  std::uint64_t begin = file.text().size();
  qubsim::Rows rows;
  for (std::uint64_t i = 0; i < 30000; ++i) {
    // Row 777 is 200000 bytes, longer than the 64 KiB read block, so its line spans several reads
    // and stays open between them.
    Row row = {qubsim::unsigned_cell(i),
               qubsim::text_cell(i == 777 ? std::string(200000, 'l') : "row " + std::to_string(i))};
    rows.push_back(row);
    file.append(qubsim::row_line(row).text + "\n");
  }
  std::uint64_t end = file.text().size();
  file.append("[\"nor this\"]\n");
  // The rows are read with pread, so this offset of 5 must still be 5 after writing.
  ASSERT_EQ(::lseek(file.fd(), 5, SEEK_SET), 5);

  World world = world_with_rows_in(file, begin, end, rows.size());
  std::string text = written(world);
  EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), 5);  // the rows file's offset never moved
  World back = read(text);
  qubsim::Reply& expected = world.servers[0].statements[0].answers[1];
  expected.rows_in_file.reset();
  // The expected world holds the same rows in the model instead of in the file.
  expected.rows = std::make_shared<const qubsim::Rows>(rows);
  EXPECT_TRUE(back == world);
  // The indent traced through the nesting: the answer's members sit at level 7 (14 spaces), the
  // rows at level 8 (16 spaces), and the closing bracket back at 14.
  EXPECT_NE(text.find("\n              \"rows\": [\n                [0, \"row 0\"],\n"
                      "                [1, \"row 1\"],\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n                [29999, \"row 29999\"]\n              ]\n"),
            std::string::npos);
  // Copying rows from the file and writing them from the model must give identical bytes.
  EXPECT_EQ(text, written(back));  // as written from rows in the model
}

TEST(RowsInFileTest, ARangeThatIsNotItsRowsFailsTheWrite) {
  TempFile file;
  // 26 bytes: the rows at 0..9 and 9..18 each end with a line end; the third row, at 18..26, has
  // none.
  file.append("[1, \"a\"]\n[2, \"b\"]\n[3, \"c\"]");
  // {0, 0, 0} writes no rows key, but {0, 0, 1} still reads and finds 0 rows. 0..17 cuts off the
  // second line end, and 0..26 reaches the unended third row. 18..40 reads 8 bytes, then hits end
  // of file at 26.
  struct Case {
    std::uint64_t begin, end, count;
    const char* failure;  // "" when written
  } const cases[] = {
      {0, 18, 2, ""},
      {9, 18, 1, ""},
      {0, 0, 0, ""},
      {0, 18, 3,
       "servers[0].statements[0].answers[1].rows: 2 rows in the rows file where 3 were expected"},
      {0, 18, 1,
       "servers[0].statements[0].answers[1].rows: 2 rows in the rows file where 1 were expected"},
      {0, 0, 1,
       "servers[0].statements[0].answers[1].rows: 0 rows in the rows file where 1 were expected"},
      {0, 17, 2,
       "servers[0].statements[0].answers[1].rows: the last row in the rows file has no line end"},
      {0, 26, 3,
       "servers[0].statements[0].answers[1].rows: the last row in the rows file has no line end"},
      {18, 40, 1,
       "servers[0].statements[0].answers[1].rows: the rows file ends at byte 26, before 40"},
  };
  for (const Case& c : cases) {
    TempFile out;
    WorldWrite result =
        qubsim::write_world(world_with_rows_in(file, c.begin, c.end, c.count), out.fd());
    EXPECT_EQ(result.failure, c.failure) << c.begin << "-" << c.end << " " << c.count;
    EXPECT_EQ(result.written(), std::string(c.failure).empty());
    // error is set exactly when a failure is.
    EXPECT_EQ(result.error != 0, !result.written());
  }
  TempFile out;
  World closed = world_with_rows_in(file, 0, 9, 1);
  // Descriptor 1000 is expected to be unopened, so pread fails with EBADF.
  closed.servers[0].statements[0].answers[1].rows_in_file->fd = 1000;
  WorldWrite result = qubsim::write_world(closed, out.fd());
  EXPECT_EQ(result.error, EBADF);
  EXPECT_EQ(result.failure, std::string("servers[0].statements[0].answers[1].rows: cannot read "
                                        "the rows file: ") +
                                std::strerror(EBADF));
}

TEST(WorldWriterTest, ValuesJsonCannotHoldAreCountedWithTheirPaths) {
  World world = read(R"({"servers": [{"hosts": ["h"], "release": "6.5", "statements": [
      {"match": "s", "columns": [{"name": "a"}, {"name": "b"}], "rows": [[1, 2], [3, 4]],
       "messages": [{"text": "m"}]}]}]})");
  qubsim::Reply& reply = world.servers[0].statements[0].answers[0];
  qubsim::Rows rows;
  // Row 0 holds a NaN in column 1; row 1 holds the byte 0xFF and a negative infinity.
  rows.push_back({floating(1), floating(std::nan(""))});
  rows.push_back({qubsim::text_cell("\xFF"), floating(-std::numeric_limits<double>::infinity())});
  reply.rows = std::make_shared<const qubsim::Rows>(rows);
  reply.messages[0].text = "caf\xE9";
  // A bad host as well, so a note also comes from outside the rows.
  world.servers[0].hosts[0] = "h\xE9";
  WorldWrite outcome;
  World back = read(written(world, &outcome));
  // Five notes in writing order: the host, then the row cells, then the message. The paths carry
  // no answers index because the single answer is written inline.
  EXPECT_EQ(outcome.unfaithful, 5u);
  EXPECT_EQ(outcome.unfaithful_paths,
            (std::vector<std::string>{
                "servers[0].hosts[0]: not UTF-8, bytes written as U+FFFD",
                "servers[0].statements[0].rows[0][1]: not a finite number, written null",
                "servers[0].statements[0].rows[1][0]: not UTF-8, bytes written as U+FFFD",
                "servers[0].statements[0].rows[1][1]: not a finite number, written null",
                "servers[0].statements[0].messages[0].text: not UTF-8, bytes written as U+FFFD"}));
  const qubsim::Reply& read_back = back.servers.at(0).statements.at(0).answers.at(0);
  EXPECT_EQ((*read_back.rows)[0], (Row{floating(1), qubsim::null_cell()}));
  // The replaced byte reads back as U+FFFD, and the non-finite numbers as null.
  EXPECT_EQ((*read_back.rows)[1], (Row{qubsim::text_cell("\xEF\xBF\xBD"), qubsim::null_cell()}));
  EXPECT_EQ(read_back.messages[0].text, "caf\xEF\xBF\xBD");
}

TEST(WorldWriterTest, AFailedWriteIsReportedWithItsReason) {
  // /dev/full fails every write with ENOSPC.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  WorldWrite result = qubsim::write_world(read(kEveryKey), full);
  ::close(full);
  EXPECT_FALSE(result.written());
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_EQ(result.failure, std::string("write: ") + std::strerror(ENOSPC));
  // Opened read-only, so even an empty world's final flush fails, with EBADF.
  int reading = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(reading, 0);
  result = qubsim::write_world(World{}, reading);
  ::close(reading);
  EXPECT_EQ(result.error, EBADF);
}

}  // namespace
