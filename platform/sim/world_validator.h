// Turns the JSON tree of a world file into the world, checking every key: unknown keys,
// wrong types and values out of range are faults reported with their line and key path.
#ifndef TSH_PLATFORM_SIM_WORLD_VALIDATOR_H
#define TSH_PLATFORM_SIM_WORLD_VALIDATOR_H

#include <cstddef>
#include <optional>
#include <string>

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

// Checks the tree against the world format and builds the world.
WorldBuild build_world(const JsonValue& root);

}  // namespace qubsim

#endif
