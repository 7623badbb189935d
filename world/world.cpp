// Comparison of replies and the default answer to an unknown statement.
#include "world/world.h"

namespace qubsim {

bool Reply::operator==(const Reply& other) const {
  return status == other.status && columns == other.columns && *rows == *other.rows &&
         rows_in_file == other.rows_in_file && repeat_rows == other.repeat_rows &&
         batch_delay_ms == other.batch_delay_ms && messages == other.messages &&
         broken_message_stack == other.broken_message_stack;
}

Reply default_unknown_statement() {
  Reply reply;
  reply.status = 2;
  reply.messages.push_back(Message{2, 1051030, "Unknown statement", MessagePoint::exec, 0});
  return reply;
}

}  // namespace qubsim
