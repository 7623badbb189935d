// The process-wide state and the one-time reading of the world.
#include "platform/sim/process_state.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sim/world_source.h"

namespace qubsim {
namespace {

// Process-wide: the simulated libraries' state lives behind their C functions, which take
// no pointer to it (a real library keeps it the same way). Never freed, so that exit
// handlers that still call in find it.
ProcessState*& state_slot() {
  static ProcessState* state = new ProcessState;
  return state;
}

}  // namespace

ProcessState& process() { return *state_slot(); }

World* world(ProcessState& state) {
  if (!state.world_looked_up) {
    state.world_looked_up = true;
    WorldLoad load = load_world(std::getenv("QUBEON_SERVERS"), std::getenv("KELVAPATH"));
    if (!load.fault.empty()) std::fprintf(stderr, "%s\n", load.fault.c_str());
    state.world = std::move(load.world);
  }
  return state.world ? &*state.world : nullptr;
}

void reset_process() {
  delete state_slot();
  state_slot() = new ProcessState;
}

void reset_process(std::optional<World> world) {
  reset_process();
  state_slot()->world_looked_up = true;
  state_slot()->world = std::move(world);
}

}  // namespace qubsim
