// Queuing a statement's messages by their pending point.
#include "platform/sim/statement_run_messages.h"

namespace qubsim {

// A batch message also needs a matching batch number; at other points the batch field is ignored.
// Messages keep their reply order, and a repeated call queues them again.
void make_pending(SimSession& session, MessagePoint point, std::uint64_t batch) {
  for (const Message& message : session.run.reply.messages) {
    if (message.at == point && (point != MessagePoint::batch || message.batch == batch)) {
      session.messages.push(message);
    }
  }
}

// Ignores points and the run's flags alike.
void make_all_pending(SimSession& session) {
  for (const Message& message : session.run.reply.messages) session.messages.push(message);
}

}  // namespace qubsim
