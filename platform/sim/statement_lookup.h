// Finds a server's answer to a statement text: the first world statement the text is
// (statement_match.h), taking its next recorded answer, else the stateful subset, else
// the unknown-statement reply.
#ifndef TSH_PLATFORM_SIM_STATEMENT_LOOKUP_H
#define TSH_PLATFORM_SIM_STATEMENT_LOOKUP_H

#include <cstddef>
#include <string_view>

#include "platform/sim/replay_state.h"
#include "platform/sim/sessions.h"
#include "world/world.h"

namespace qubsim {

// The reply of the server (index in the world) to the statement; runs it when it is
// one of the stateful statements. A world statement of several answers gives the one
// after those `replay` counts (the last once all were given), and counts this send;
// without `replay`, the first.
Reply answer_statement(World& world, std::size_t server_index, const SessionTable& sessions,
                       std::string_view text, ReplayState* replay = nullptr);

}  // namespace qubsim

#endif
