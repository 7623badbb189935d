// The simulated server's state for the whole process. The C functions of the three
// libraries carry no handle to it, so it is one true global.
#ifndef TSH_PLATFORM_SIM_PROCESS_STATE_H
#define TSH_PLATFORM_SIM_PROCESS_STATE_H

#include <optional>

#include "platform/sim/core_handles.h"
#include "platform/sim/replay_state.h"
#include "platform/sim/sessions.h"
#include "platform/sim/trace.h"
#include "world/world.h"

namespace qubsim {

// Everything the three libraries share in this process.
struct ProcessState {
  bool world_looked_up =
      false;                   // the world has been read (or its fault reported): once per process
  std::optional<World> world;  // the servers; empty when the world file could not be read
  bool current_started = false;  // TavLInit succeeded and TavLTerm has not run since
  bool legacy_started = false;   // TavlStart succeeded and TavlStop has not run since
  SessionTable sessions;         // sessions of both statement libraries
  CoreHandles core;              // instances, contexts and lists of the core library
  ReplayState replay;            // recorded answers and logins played so far
  Trace trace;                   // the QUBEON_TRACE file
};

// The state of this process. Allocated on first use and never freed: it stays
// reachable until the end and usable from exit handlers that run after static
// destructors.
ProcessState& process();

// The world, read on the first call of the process from QUBEON_SERVERS, KELVAPATH or the
// built-in text; a fault is written once to standard error. Null when it could not be read.
World* world(ProcessState& state);

// For tests: starts over with no library started, no session, no handle and nothing
// of a recording played; the world is read again from the environment at the next call.
void reset_process();

// For tests: starts over as reset_process() does, with the given world (empty: unreadable).
void reset_process(std::optional<World> world);

}  // namespace qubsim

#endif
