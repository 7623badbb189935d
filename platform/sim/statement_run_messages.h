// Pending points of a statement's messages: which of its messages become pending at
// execution, describe, define, after batch K, and at the end of the rows.
#ifndef TSH_PLATFORM_SIM_STATEMENT_RUN_MESSAGES_H
#define TSH_PLATFORM_SIM_STATEMENT_RUN_MESSAGES_H

#include <cstdint>

#include "platform/sim/sessions.h"

namespace qubsim {

// Queues the statement's messages of that point (for batch: of batch K).
void make_pending(SimSession& session, MessagePoint point, std::uint64_t batch = 0);

// Queues every message of the statement, whatever its point.
void make_all_pending(SimSession& session);

}  // namespace qubsim

#endif
