// Turns the JSON tree of a world file into the world, checking every key: unknown keys,
// wrong types and values out of range are faults reported with their line and key path.
#ifndef TSH_PLATFORM_SIM_WORLD_VALIDATOR_H
#define TSH_PLATFORM_SIM_WORLD_VALIDATOR_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/json_tree.h"
#include "platform/sim/world.h"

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

// Reads the users of every server while the JSON is parsed, as the list reader of
// parse_json, so that a world of many users is never held whole as a tree.
class WorldUsers final : public JsonListReader {
 public:
  const std::vector<std::string>& list_path() const override;
  void take(const std::vector<std::size_t>& positions, std::size_t index,
            const JsonValue& element) override;

  std::vector<UserTable> servers;            // users read so far, by server
  std::optional<std::size_t> faulty_server;  // server of the first faulty user; none read after
  WorldFault fault;                          // that fault
};

// Checks the tree against the world format and builds the world; the users are taken
// from `users` when it read them during the parse.
WorldBuild build_world(const JsonValue& root, WorldUsers* users = nullptr);

}  // namespace qubsim

#endif
