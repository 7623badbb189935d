// Where the world comes from: the file named by QUBEON_SERVERS, else
// $KELVAPATH/servers.json when it exists, else the built-in default world. A fault is
// turned into one line for standard error.
#ifndef TSH_PLATFORM_SIM_WORLD_SOURCE_H
#define TSH_PLATFORM_SIM_WORLD_SOURCE_H

#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/world.h"

namespace qubsim {

// The world, or the line that says why it could not be read.
struct WorldLoad {
  std::optional<World> world;
  std::string fault;  // "FILE:LINE:COLUMN: ...", "FILE:LINE: path: ..." or "FILE: cannot open: ..."
};

// The text of the built-in world: one server of release 6.5.5 on the local machine.
extern const char* const kDefaultWorldText;

// Reads a world from JSON text; name stands for the file in fault lines.
WorldLoad load_world_text(std::string_view text, std::string_view name);

// Reads the world file at path.
WorldLoad load_world_file(const std::string& path);

// Picks the world by the values of QUBEON_SERVERS and KELVAPATH (null or empty: unset).
WorldLoad load_world(const char* servers_variable, const char* kelvapath_variable);

}  // namespace qubsim

#endif
