// Turns the JSON tree of a world file into the world, checking every key: unknown keys,
// wrong types, values out of range and keys that exclude each other are faults reported
// with their line and key path.
#ifndef TSH_WORLD_WORLD_VALIDATOR_H
#define TSH_WORLD_WORLD_VALIDATOR_H

#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "world/json_tree.h"
#include "world/world.h"

namespace qubsim {

// The first fault found: its line and "key path: what is wrong".
struct WorldFault {
  std::size_t line = 0;
  std::string text;
};

// The world, or the fault that kept it from being built.
struct WorldBuild {
  std::optional<World> world;
  WorldFault fault;  // meaningful when world is empty
};

// A cell of stored rows that is not on its row's line: where to point at it.
struct CellLine {
  std::size_t row = 0;
  std::size_t column = 0;
  std::size_t line = 0;
};

// The rows of one statement read during the parse, kept compact until the statement's
// columns are known, with the lines needed to report a row that does not fit them.
struct ReadRows {
  Rows rows;                           // rows of plain values, up to `last`
  std::vector<std::size_t> lines;      // line of each of them
  std::vector<CellLine> string_lines;  // their strings written off their row's line
  std::optional<JsonValue> last;       // the first row that is not an array of plain
                                       // values, as read; no row after it is kept
};

// Where rows were read: server, statement, and answer (kEntryRows for the rows of the
// statement entry itself).
using RowsPlace = std::tuple<std::size_t, std::size_t, std::size_t>;
inline constexpr std::size_t kEntryRows = std::numeric_limits<std::size_t>::max();

// Reads the users of every server and the rows of every statement and answer while the
// JSON is parsed, as the list reader of parse_json, so that a world of many users or rows
// is never held whole as a tree.
class WorldLists final : public JsonListReader {
 public:
  const std::vector<std::vector<std::string>>& list_paths() const override;
  void take(std::size_t list, const std::vector<std::size_t>& positions, std::size_t index,
            const JsonValue& element) override;

  std::vector<UserTable> servers;            // users read so far, by server
  std::optional<std::size_t> faulty_server;  // server of the first faulty user; none read after
  WorldFault fault;                          // that fault
  std::map<RowsPlace, ReadRows> rows;        // by where they were read
};

// Checks the tree against the world format and builds the world; the users and rows are
// taken from `lists` when it read them during the parse.
WorldBuild build_world(const JsonValue& root, WorldLists* lists = nullptr);

}  // namespace qubsim

#endif
