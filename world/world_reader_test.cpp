// Tests of reading the world: the fault line each malformed world gives (syntax faults
// with line and column, format faults with line and key path) and hostile input that
// must not crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "world/world_reader.h"

namespace {

using qubsim::load_world_text;
using qubsim::WorldLoad;

// A world of one server ("h", release 6.5) with more JSON members after the release.
std::string server(const std::string& members, const char* release = "6.5") {
  return std::string(R"({"servers": [{"hosts": ["h"], "release": ")") + release + "\"" + members +
         "}]}";
}

// A world of one statement with one column of the given type, and more members.
std::string statement(const std::string& type, const std::string& members,
                      const char* release = "6.5") {
  // The type is pasted raw, so callers pass a quoted name such as "\"bool\"" or a bare integer
  // code such as "3". `members` lands inside the statement object after its one-column array. The
  // release is passed through, so "6.2" makes a legacy server, where only integer legacy type
  // codes are accepted.
  return server(R"(, "statements": [{"match": "s", "columns": [{"name": "c", "type": )" + type +
                    "}]" + members + "}]",
                release);
}

// One expected outcome: the world text to read and the exact fault line it must give.
struct FaultCase {
  std::string world;
  std::string fault;  // the whole line, or "" when the world is valid
};

// Each world is read from text under the name "w.json", and the whole fault line is compared, so
// both the line number and the key path must match. Syntax faults carry LINE:COLUMN, while format
// faults carry LINE and the dotted, indexed key path. Several cases share one fault text but
// differ in which key comes first, showing that the fault belongs to the first offending key in
// walk order, not in file order.
TEST(WorldFaultTest, EachMalformedWorldGivesItsFaultLine) {
  // Cases with an empty fault are boundary inputs that must load: max_sessions of -0, repeat_rows
  // of 1e7 (integral although written as a float), and a legacy column of code 6 whose rows mix
  // strings, numbers, null and booleans.
  const FaultCase cases[] = {
      // Syntax faults: FILE:LINE:COLUMN: what.
      {"{\"servers\": [}",
       "w.json:1:14: syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
       "literal"},
      {"{\n  \"servers\": [\n    {\"hosts\": [\"a\"], \"release\": 6.5.5}\n  ]\n}",
       "w.json:3:36: syntax error while parsing object - invalid literal; last read: '6.5.'; "
       "expected '}'"},
      {"",
       "w.json:1:1: syntax error while parsing value - unexpected end of input; expected '[', '{', "
       "or a literal"},
      {"{\"servers\": [],\n \"x\": 1e400}", "w.json:2:11: number overflow parsing '1e400'"},
      {"{\"servers\": []} {}",
       "w.json:1:17: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"{\"servers\": [1,\n2,]}",
       "w.json:2:3: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
       "literal"},
      // Format faults: FILE:LINE: key path: what.
      {"[]", "w.json:1: top level: must be an object"},
      {"{}", "w.json:1: servers: missing required key"},
      {"{\"servers\": [],\n \"serverz\": []}", "w.json:2: serverz: unknown key"},
      {"{\"servers\": {}}", "w.json:1: servers: must be an array"},
      {"{\"servers\": [], \"servers\": []}", "w.json:1: servers: duplicate key"},
      {"{\"servers\": [\n {\"release\": \"6.5\"}]}",
       "w.json:2: servers[0].hosts: missing required key"},
      {"{\"servers\": [{\"hosts\": [\"h\"]}]}",
       "w.json:1: servers[0].release: missing required key"},
      {"{\"servers\": [{\"hosts\": \"h\", \"release\": \"6.5\"}]}",
       "w.json:1: servers[0].hosts: must be an array"},
      {"{\"servers\": [{\"hosts\": [\"\"], \"release\": \"6.5\"}]}",
       "w.json:1: servers[0].hosts[0]: must not be empty"},
      {"{\"servers\": [{\"hosts\": [\"h\"], \"release\": \"6.5\"},\n {\"hosts\": [\"x\", \"H\"], "
       "\"release\": \"6.2\"}]}",
       "w.json:2: servers[1].hosts[1]: host \"H\" is already answered by servers[0]"},
      {server("", "6"), "w.json:1: servers[0].release: must be \"X.Y\" or \"X.Y.Z\""},
      {server("", "6.5.5.1"), "w.json:1: servers[0].release: must be \"X.Y\" or \"X.Y.Z\""},
      {server("", "6.x"), "w.json:1: servers[0].release: must be \"X.Y\" or \"X.Y.Z\""},
      {server("", "6..5"), "w.json:1: servers[0].release: must be \"X.Y\" or \"X.Y.Z\""},
      {server("", "6.10"),
       "w.json:1: servers[0].release: must be \"X.Y\" or \"X.Y.Z\" with X up to 99 and Y up to 9"},
      {"{\"servers\": [{\"hosts\": [\"h\"], \"release\": 6.5}]}",
       "w.json:1: servers[0].release: must be a string"},
      {server(", \"max_sessions\":\n -1\n"),
       "w.json:2: servers[0].max_sessions: must be an integer from 0 to 65535"},
      {server(", \"max_sessions\": 1.5"),
       "w.json:1: servers[0].max_sessions: must be an integer from 0 to 65535"},
      {server(", \"max_sessions\": 1e308"),
       "w.json:1: servers[0].max_sessions: must be an integer from 0 to 65535"},
      {server(", \"max_sessions\": -0"), ""},
      {server(", \"users\": [{\"name\": \"a\", \"password\": \"p\"},\n {\"name\": \"b\", "
              "\"password\": \"p\"},\n"
              " {\"name\": \"c\", \"pasword\": \"p\"}]"),
       "w.json:3: servers[0].users[2].pasword: unknown key"},
      {server(", \"users\": [{\"name\": \"a\"}]"),
       "w.json:1: servers[0].users[0].password: missing required key"},
      {server(", \"users\": [{\"name\": \"a\", \"password\": \"p\"}, {\"name\": \"a\", "
              "\"password\": \"q\"}]"),
       "w.json:1: servers[0].users[1].name: duplicate user name \"a\""},
      {server(", \"users\": [{\"name\": \"a\", \"password\": \"p\", \"expired\": 1}]"),
       "w.json:1: servers[0].users[0].expired: must be true or false"},
      // Users are read as the file is parsed; their faults still come where the walk of
      // the world meets them: after a syntax fault anywhere, after the server's own keys
      // and the servers before it, before the statements.
      {"{\"servers\": [{\"hosts\": [\"h\"], \"release\": \"6.5\", \"users\": [7]}],\n \"x\": }",
       "w.json:2:7: syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
       "literal"},
      {"{\"servers\": [{\"users\": [{}], \"hosts\": [\"h\"], \"release\": \"6\"}]}",
       "w.json:1: servers[0].release: must be \"X.Y\" or \"X.Y.Z\""},
      {"{\"servers\": [{\"users\": [\"u\"], \"hosts\": [\"h\"], \"release\": \"6.5\"},\n"
       " {\"hosts\": [\"h\"], \"release\": \"6.5\", \"users\": [{\"nam\": 1}]}]}",
       "w.json:1: servers[0].users[0]: must be an object"},
      {"{\"servers\": [{\"hosts\": [\"a\"], \"release\": \"6.5\", \"users\": []},\n"
       " {\"statements\": [{}], \"hosts\": [\"b\"], \"release\": \"6.5\", \"users\": [\n"
       "  {\"name\": \"u\", \"password\": \"p\"}, {\"name\": \"u\", \"password\": \"p\"}]}]}",
       "w.json:3: servers[1].users[1].name: duplicate user name \"u\""},
      {"{\"servers\": [{\"hosts\": [\"a\"], \"release\": \"6.5\", \"users\": {\"name\": 1}}]}",
       "w.json:1: servers[0].users: must be an array"},
      {server(", \"statements\": [{\"status\": 0}]"),
       "w.json:1: servers[0].statements[0].match: missing required key"},
      {server(", \"statements\": [{\"match\": \"s\", \"status\": 2147483648}]"),
       "w.json:1: servers[0].statements[0].status: must be an integer from -2147483648 to "
       "2147483647"},
      {statement("\"float\"", ""),
       "w.json:1: servers[0].statements[0].columns[0].type: must be \"bool\", \"double\", \"text\" "
       "or an integer type code"},
      {statement("\"text\"", "", "6.2"),
       "w.json:1: servers[0].statements[0].columns[0].type: must be an integer legacy type code "
       "(the server's release is below 6.5)"},
      {statement("6", ", \"rows\": [[\"x\"], [1], [null], [true]]", "6.2"), ""},
      {statement("\"bool\"", ", \"rows\": [[true],\n [1, 2]]"),
       "w.json:2: servers[0].statements[0].rows[1]: has 2 values but the statement has 1 columns"},
      {statement("\"double\"", ", \"rows\": [[1], [\"x\"]]"),
       "w.json:1: servers[0].statements[0].rows[1][0]: must be a number, a boolean or null (column "
       "\"c\" is of type 2)"},
      {statement("3", ", \"rows\": [[[1]]]"),
       "w.json:1: servers[0].statements[0].rows[0][0]: must be a boolean, a number, a string or "
       "null"},
      {statement("3", ", \"rows\": [{}]"),
       "w.json:1: servers[0].statements[0].rows[0]: must be an array"},
      {statement("3", ", \"repeat_rows\": -1, \"rows\": [[1]]"),
       "w.json:1: servers[0].statements[0].repeat_rows: must be a non-negative integer"},
      {statement("3", ", \"repeat_rows\": 2.5, \"rows\": [[1]]"),
       "w.json:1: servers[0].statements[0].repeat_rows: must be a non-negative integer"},
      {statement("3", ", \"repeat_rows\": \"3\", \"rows\": [[1]]"),
       "w.json:1: servers[0].statements[0].repeat_rows: must be a non-negative integer"},
      {statement("3", ", \"repeat_rows\": 1e7, \"rows\": [[1]]"), ""},
      {statement("3", ", \"batch_delay_ms\": 60001, \"rows\": [[1]]"),
       "w.json:1: servers[0].statements[0].batch_delay_ms: must be at most 60000"},
      {statement("3", ", \"batch_delay_ms\": -5, \"rows\": [[1]]"),
       "w.json:1: servers[0].statements[0].batch_delay_ms: must be a non-negative integer"},
      {statement("3", ", \"repeat_rows\": 5"),
       "w.json:1: servers[0].statements[0].repeat_rows: needs at least one row to repeat"},
      // Rows are checked against columns written after them, in the order the rows come;
      // a fault of the statement's other keys still comes first.
      {server(", \"statements\": [{\"match\": \"s\", \"rows\": [[1, 2],\n [3,\n \"x\"]],\n"
              " \"columns\": [{\"name\": \"a\", \"type\": \"double\"}, {\"name\": \"b\", \"type\": "
              "\"double\"}]}]"),
       "w.json:3: servers[0].statements[0].rows[1][1]: must be a number, a boolean or null (column "
       "\"b\" is of type 2)"},
      {server(", \"statements\": [{\"match\": \"s\", \"rows\": [[1, 2]],\n"
              " \"columns\": [{\"name\": \"c\", \"type\": \"float\"}]}]"),
       "w.json:2: servers[0].statements[0].columns[0].type: must be \"bool\", \"double\", \"text\" "
       "or an integer type code"},
      {statement("3", ", \"rows\": [[1],\n [1, 2], [[3]], 7]"),
       "w.json:2: servers[0].statements[0].rows[1]: has 2 values but the statement has 1 columns"},
      {statement("3", ", \"rows\": [[1],\n [{}], [1, 2]]"),
       "w.json:2: servers[0].statements[0].rows[1][0]: must be a boolean, a number, a string or "
       "null"},
      {statement("3", ", \"rows\": [[1], 7, [1, 2]]"),
       "w.json:1: servers[0].statements[0].rows[1]: must be an array"},
      {statement("3", ", \"rows\": [[1]],\n \"rows\": [[2]]"),
       "w.json:2: servers[0].statements[0].rows: duplicate key"},
      {server(
           ", \"statements\": [{\"match\": \"s\", \"columns\": [{\"type\": \"text\"}], \"rows\": "
           "[[\"x\"]]},\n {\"match\": \"t\", \"columns\": [{\"name\": \"d\", \"type\": \"bool\"}], "
           "\"rows\": [[true], [\"x\"]]}]"),
       "w.json:2: servers[0].statements[1].rows[1][0]: must be a number, a boolean or null (column "
       "\"d\" is of type 1)"},
      {"{\"servers\": [{\"hosts\": [\"a\"], \"release\": \"6.5\", \"statements\": [{\"match\": "
       "\"s\", "
       "\"rows\": [[\"x\"]]}]},\n {\"hosts\": [\"b\"], \"release\": \"6.5\", \"statements\": "
       "[{\"match\": \"s\", \"rows\": [[\"x\"]]}]}]}",
       "w.json:1: servers[0].statements[0].rows[0]: has 1 values but the statement has 0 columns"},
      {statement(
           "3", ", \"messages\": [{\"at\": \"exec\"}, {\"at\": \"batch:3\"}, {\"at\": \"later\"}]"),
       "w.json:1: servers[0].statements[0].messages[2].at: must be \"exec\", \"describe\", "
       "\"define\", \"end\" or \"batch:K\" with K >= 1"},
      {statement("3", ", \"messages\": [{\"at\": \"batch:0\"}]"),
       "w.json:1: servers[0].statements[0].messages[0].at: must be \"exec\", \"describe\", "
       "\"define\", \"end\" or \"batch:K\" with K >= 1"},
      {statement("3", ", \"messages\": [{\"at\": \"batch:+1\"}]"),
       "w.json:1: servers[0].statements[0].messages[0].at: must be \"exec\", \"describe\", "
       "\"define\", \"end\" or \"batch:K\" with K >= 1"},
      {statement("3", ", \"messages\": [{\"at\": \"batch:\"}]"),
       "w.json:1: servers[0].statements[0].messages[0].at: must be \"exec\", \"describe\", "
       "\"define\", \"end\" or \"batch:K\" with K >= 1"},
      {statement("3", ", \"messages\": [{\"level\": 40000}]"),
       "w.json:1: servers[0].statements[0].messages[0].level: must be an integer from -32768 to "
       "32767"},
      {statement("3", ", \"messages\": [{\"text\": 5}]"),
       "w.json:1: servers[0].statements[0].messages[0].text: must be a string"},
      {statement("3", ", \"broken_message_stack\": \"yes\""),
       "w.json:1: servers[0].statements[0].broken_message_stack: must be true or false"},
      {server(", \"unknown_statement\": {\"status\": 3, \"columns\": []}"),
       "w.json:1: servers[0].unknown_statement.columns: unknown key"},
  };
  for (const FaultCase& c : cases) {
    // The name given here is only the prefix of fault lines, so every expected line starts with
    // "w.json:".
    WorldLoad load = load_world_text(c.world, "w.json");
    // Streaming the world text on failure identifies which of the many cases broke.
    EXPECT_EQ(load.fault, c.fault) << c.world;
    // Ties the two fields together: a valid world must come with no fault line, and any fault must
    // leave no world.
    EXPECT_EQ(load.world.has_value(), c.fault.empty()) << c.world;
  }
}

// Input built to strain the parser: very deep nesting, a very long string and extreme numbers.
// Only the fault line is checked here, so a case passes if it reads cleanly or fails with the
// stated line.
TEST(WorldFaultTest, HostileInputIsAFaultOrAWorldNeverACrash) {
  // With this depth, the unclosed case runs out of input at column 200001, one past its last '['.
  const std::size_t depth = 200000;
  // Well-formed JSON nested 200000 deep; it parses, and it is refused only by the format check
  // because the top level is an array, not an object.
  std::string deep_array = std::string(depth, '[') + std::string(depth, ']');
  // The same nesting placed inside a row cell, so the fault is reported at the cell itself,
  // rows[0][0], as a value of the wrong kind.
  std::string deep_cell = statement("3", ", \"rows\": [[" + deep_array + "]]");
  // The host name is 8 << 20 = 8388608 bytes of 'h'. The expected empty fault means a world with
  // it loads whole.
  std::string huge_host = std::string(R"({"servers": [{"hosts": [")") + std::string(8 << 20, 'h') +
                          R"("], "release": "6.5"}]})";
  // The last case puts the largest and smallest numbers JSON commonly carries into a double
  // column: 1e308, -1e308, both zeros, 2^64-1 and -2^63. All must be accepted as cells.
  const FaultCase cases[] = {
      {deep_array, "w.json:1: top level: must be an object"},
      {std::string(depth, '['),
       "w.json:1:200001: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {deep_cell,
       "w.json:1: servers[0].statements[0].rows[0][0]: must be a boolean, a number, a string or "
       "null"},
      {huge_host, ""},
      {statement("2",
                 ", \"rows\": [[1e308], [-1e308], [-0], [-0.0], [18446744073709551615], "
                 "[-9223372036854775808]]"),
       ""},
  };
  for (const FaultCase& c : cases) {
    WorldLoad load = load_world_text(c.world, "w.json");
    // Only the first 80 characters of the world are shown on failure, since these worlds run to
    // megabytes.
    EXPECT_EQ(load.fault, c.fault) << c.world.substr(0, 80);
  }
}

// A syntax fault that quotes the token being read must cut that quote, so an unclosed
// 100000-character string still gives a short line.
TEST(WorldFaultTest, ASyntaxFaultQuotingAHugeTokenIsCut) {
  // The prefix {"servers": [" is 14 characters, followed by 100000 'x's, so input ends at column
  // 14 + 100000 + 1 = 100015.
  std::string world = "{\"servers\": [\"" + std::string(100000, 'x');  // never closed
  WorldLoad load = load_world_text(world, "w.json");
  // rfind with start position 0 can only match at offset 0, so comparing its result with 0 tests
  // that the fault begins with this text.
  EXPECT_EQ(load.fault.rfind("w.json:1:100015: syntax error while parsing value - invalid string: "
                             "missing closing quote",
                             0),
            0u)
      << load.fault.substr(0, 200);
  // The whole line, including the cut quote, must stay under 400 bytes.
  EXPECT_LT(load.fault.size(), 400u);
}

// A world of one server ("h", release 6.5) with the given users.
std::string users(const std::string& list, const char* release = "6.5") {
  // A world of one server whose users array holds `list` as written; `list` is the comma-separated
  // user objects without brackets.
  return server(", \"users\": [" + list + "]", release);
}

// A world of one server with the given statements.
std::string statements(const std::string& list, const char* release = "6.5") {
  // Like users, with `list` pasted raw inside the statements array.
  return server(", \"statements\": [" + list + "]", release);
}

// Keys that replace others: "answers" instead of an entry's own reply keys, "logins" instead of a
// password and its flags, and "any_word" positions checked against the word count of match.
TEST(WorldFaultTest, RecordedAnswersLoginsAndAnyWordsGiveTheirFaultLines) {
  // The folded match has 7 words. Each any_word position adds one word, so the bound for positions
  // is 7 plus their count. [7] is below 8 and is accepted; [5, 8] is below 9 and is accepted; [8]
  // fails "below 8".
  const std::string match = "\"match\": \"create user bob identified by profile p\"";
  // When two keys exclude each other, the fault is put on whichever of them comes second in the
  // object. "logins" followed by "password" blames password; the reverse order blames logins. The
  // line number follows that second key.
  const FaultCase cases[] = {
      // answers: instead of the entry's own reply, in order
      {statements("{\"match\": \"s\", \"answers\": [{\"status\": 1},\n {\"status\": 2, "
                  "\"columns\": [{\"name\": \"c\"}], \"rows\": [[\"x\"]], \"repeat_rows\": 3, "
                  "\"batch_delay_ms\": 5, \"messages\": [{\"at\": \"batch:1\"}], "
                  "\"broken_message_stack\": true}]}"),
       ""},
      {statements("{\"match\": \"s\", \"answers\": [{\"status\": 1}],\n \"status\": 0}"),
       "w.json:2: servers[0].statements[0].status: must not be given beside \"answers\""},
      {statements("{\"match\": \"s\", \"messages\": [],\n \"rows\": [], \"answers\": [{}]}"),
       "w.json:2: servers[0].statements[0].answers: must not be given beside \"messages\""},
      {statements("{\"match\": \"s\",\n \"answers\": []}"),
       "w.json:2: servers[0].statements[0].answers: must hold at least one answer"},
      {statements("{\"match\": \"s\", \"answers\": {}}"),
       "w.json:1: servers[0].statements[0].answers: must be an array"},
      {statements("{\"match\": \"s\", \"answers\": [{}, 3]}"),
       "w.json:1: servers[0].statements[0].answers[1]: must be an object"},
      {statements("{\"match\": \"s\", \"answers\": [{},\n {\"match\": \"t\"}]}"),
       "w.json:2: servers[0].statements[0].answers[1].match: unknown key"},
      {statements("{\"match\": \"s\", \"answers\": [\n"
                  " {\"columns\": [{\"name\": \"c\", \"type\": \"double\"}], \"rows\": [[1]]},\n"
                  " {\"columns\": [{\"name\": \"c\", \"type\": \"double\"}], \"rows\": [[1],\n"
                  " [\"x\"]]}]}"),
       "w.json:4: servers[0].statements[0].answers[1].rows[1][0]: must be a number, a boolean or "
       "null (column \"c\" is of type 2)"},
      {statements("{\"match\": \"s\", \"answers\": [{\"rows\": [[1, 2]],\n \"columns\": "
                  "[{\"name\": \"c\"}]}]}"),
       "w.json:1: servers[0].statements[0].answers[0].rows[0]: has 2 values but the statement "
       "has 1 columns"},
      {statements("{\"match\": \"s\", \"answers\": [{\"rows\": [[1]]}, {\"repeat_rows\": 2}]}"),
       "w.json:1: servers[0].statements[0].answers[0].rows[0]: has 1 values but the statement "
       "has 0 columns"},
      {statements("{\"match\": \"s\", \"answers\": [{}, {\"repeat_rows\": 2}]}"),
       "w.json:1: servers[0].statements[0].answers[1].repeat_rows: needs at least one row to "
       "repeat"},
      {statements("{\"match\": \"s\", \"answers\": [{\"columns\": [{\"type\": \"text\"}]}]}",
                  "6.2"),
       "w.json:1: servers[0].statements[0].answers[0].columns[0].type: must be an integer legacy "
       "type code (the server's release is below 6.5)"},
      // logins: instead of a password and its flags
      {users("{\"name\": \"a\", \"logins\": [\"opened\", \"refused\", \"expired\", "
             "\"must_change\", \"no_free_session\"]}"),
       ""},
      {users("{\"name\": \"a\", \"logins\": [\"opened\"],\n \"password\": \"p\"}"),
       "w.json:2: servers[0].users[0].password: must not be given beside \"logins\""},
      {users("{\"name\": \"a\", \"password\": \"p\",\n \"logins\": [\"opened\"]}"),
       "w.json:2: servers[0].users[0].logins: must not be given beside \"password\""},
      {users("{\"name\": \"a\", \"logins\": [\"opened\"], \"expired\": false}"),
       "w.json:1: servers[0].users[0].expired: must not be given beside \"logins\""},
      {users("{\"name\": \"a\", \"must_change\": true, \"logins\": [\"opened\"]}"),
       "w.json:1: servers[0].users[0].logins: must not be given beside \"must_change\""},
      {users("{\"name\": \"a\", \"password\": \"p\"},\n{\"name\": \"b\", \"logins\": []}"),
       "w.json:2: servers[0].users[1].logins: must hold at least one outcome"},
      {users("{\"name\": \"a\", \"logins\": [\"opened\",\n \"closed\"]}"),
       "w.json:2: servers[0].users[0].logins[1]: must be \"opened\", \"refused\", \"expired\", "
       "\"must_change\" or \"no_free_session\""},
      {users("{\"name\": \"a\", \"logins\": [1]}"),
       "w.json:1: servers[0].users[0].logins[0]: must be a string"},
      {users("{\"name\": \"a\", \"logins\": \"opened\"}"),
       "w.json:1: servers[0].users[0].logins: must be an array"},
      {users("{\"name\": \"a\", \"logins\": [\"opened\"]}, {\"name\": \"a\", \"password\": \"p\"}"),
       "w.json:1: servers[0].users[1].name: duplicate user name \"a\""},
      // any_word: rising positions among the words of match and the any words
      {statements("{" + match + ", \"any_word\": [0]}"), ""},
      {statements("{" + match + ", \"any_word\": [7]}"), ""},
      {statements("{" + match + ", \"any_word\": [5, 8]}"), ""},
      {statements("{" + match + ",\n \"any_word\": [8]}"),
       "w.json:2: servers[0].statements[0].any_word[0]: must be below 8, the words of the "
       "statement (those of match and one for each position)"},
      {statements("{" + match + ", \"any_word\": [5, 9]}"),
       "w.json:1: servers[0].statements[0].any_word[1]: must be below 9, the words of the "
       "statement (those of match and one for each position)"},
      {statements("{" + match + ", \"any_word\": [2,\n 2]}"),
       "w.json:2: servers[0].statements[0].any_word[1]: must be greater than the position "
       "before it"},
      {statements("{" + match + ", \"any_word\": [3, 1]}"),
       "w.json:1: servers[0].statements[0].any_word[1]: must be greater than the position "
       "before it"},
      {statements("{" + match + ", \"any_word\": [-1]}"),
       "w.json:1: servers[0].statements[0].any_word[0]: must be an integer from 0 to 4294967295"},
      {statements("{" + match + ", \"any_word\": [\"1\"]}"),
       "w.json:1: servers[0].statements[0].any_word[0]: must be an integer from 0 to 4294967295"},
      {statements("{" + match + ", \"any_word\": [4294967296]}"),
       "w.json:1: servers[0].statements[0].any_word[0]: must be an integer from 0 to 4294967295"},
      {statements("{" + match + ", \"any_word\": 5}"),
       "w.json:1: servers[0].statements[0].any_word: must be an array"},
      {statements("{\"any_word\": [0], \"match\": \"\"}"), ""},
      {statements("{\"any_word\": [1], \"match\": \"\"}"),
       "w.json:1: servers[0].statements[0].any_word[0]: must be below 1, the words of the "
       "statement (those of match and one for each position)"},
  };
  for (const FaultCase& c : cases) {
    WorldLoad load = load_world_text(c.world, "w.json");
    // Same check as the first table: the exact line, compared whole.
    EXPECT_EQ(load.fault, c.fault) << c.world;
    // A world must be present exactly when no fault is expected.
    EXPECT_EQ(load.world.has_value(), c.fault.empty()) << c.world;
  }
}

// Checks what the recorded keys turn into once a world loads: login outcomes in order, the folded
// match, any_word positions, and the answers list.
TEST(WorldReadTest, RecordedKeysReadIntoTheModel) {
  // The match has mixed case and a double blank, which folding must reduce. It has 5 words, so
  // with one position the bound is 6, and position 5 is allowed.
  WorldLoad load = load_world_text(
      server(R"(, "users": [{"name": "ann", "logins": ["refused", "opened", "no_free_session"]}],
      "statements": [
        {"match": "Create USER bob  identified by", "any_word": [5],
         "answers": [{"status": 1}, {"status": 2, "columns": [{"name": "c"}], "rows": [["x"]]}]},
        {"match": "plain", "status": 3}])"),
      "w.json");
  // The fault line is printed if the world fails to load, so a format change shows directly.
  ASSERT_TRUE(load.world) << load.fault;
  const qubsim::Server& read = load.world->servers.at(0);
  // ann is declared through "logins" alone, with no password key.
  const qubsim::User* ann = read.users.find("ann");
  ASSERT_NE(ann, nullptr);
  using qubsim::LoginOutcome;
  // The outcomes keep their file order, including a repeat of neither kind.
  EXPECT_EQ(ann->logins, (std::vector<LoginOutcome>{LoginOutcome::refused, LoginOutcome::opened,
                                                    LoginOutcome::no_free_session}));
  // A user given by logins reads with an empty password.
  EXPECT_EQ(ann->password, "");
  ASSERT_EQ(read.statements.size(), 2u);
  const qubsim::Statement& create = read.statements[0];
  // Folding lowers case and collapses runs of blanks to one, giving the form Statement::match
  // holds.
  EXPECT_EQ(create.match, "create user bob identified by");
  // The positions are stored as read, still rising.
  EXPECT_EQ(create.any_word, (std::vector<std::uint32_t>{5}));
  // Each element of "answers" becomes one Reply, in order.
  ASSERT_EQ(create.answers.size(), 2u);
  EXPECT_EQ(create.answers[0].status, 1);
  EXPECT_EQ(create.answers[1].status, 2);
  // rows is a shared pointer, dereferenced to reach the rows the reply holds.
  ASSERT_EQ(create.answers[1].rows->size(), 1u);
  // The cell "x" from the second answer compares equal to a row built from text_cell("x").
  EXPECT_EQ((*create.answers[1].rows)[0], qubsim::Row{qubsim::text_cell("x")});
  ASSERT_EQ(read.statements[1].answers.size(), 1u);  // an entry's own reply: its one answer
  // The entry's own status 3 is what that single answer carries.
  EXPECT_EQ(read.statements[1].answers[0].status, 3);
  // A statement written without any_word gets an empty position list.
  EXPECT_TRUE(read.statements[1].any_word.empty());
}

}  // namespace
