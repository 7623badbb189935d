// Finds a server's answer to a statement text: the first world statement whose match
// equals the folded text, else the stateful subset, else the unknown-statement reply.
#ifndef TSH_PLATFORM_SIM_STATEMENT_LOOKUP_H
#define TSH_PLATFORM_SIM_STATEMENT_LOOKUP_H

#include <cstddef>
#include <string_view>

#include "platform/sim/sessions.h"
#include "platform/sim/world.h"

namespace qubsim {

// The reply of the server (index in the world) to the statement; runs it when it is
// one of the stateful statements.
Reply answer_statement(World& world, std::size_t server_index, const SessionTable& sessions,
                       std::string_view text);

}  // namespace qubsim

#endif
