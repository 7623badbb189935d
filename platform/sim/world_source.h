// Where the world comes from: the file named by QUBEON_SERVERS, else
// $KELVAPATH/servers.json when it exists, else the built-in default world.
#ifndef TSH_PLATFORM_SIM_WORLD_SOURCE_H
#define TSH_PLATFORM_SIM_WORLD_SOURCE_H

#include "world/world_reader.h"

namespace qubsim {

// The text of the built-in world: one server of release 6.5.5 on the local machine.
extern const char* const kDefaultWorldText;

// Picks the world by the values of QUBEON_SERVERS and KELVAPATH (null or empty: unset).
WorldLoad load_world(const char* servers_variable, const char* kelvapath_variable);

}  // namespace qubsim

#endif
