// Session bookkeeping: identifiers, lookup by library, and the start of a statement.
#include "platform/sim/sessions.h"

#include <utility>

namespace qubsim {

// Wipes every counter, flag and binding of the previous statement, then takes the new reply, so
// reply.rows must point to a row set. The reply has rows only when its status is below 2 and it
// has a column.
void StatementRun::start(Reply answer) {
  *this = StatementRun{};
  reply = std::move(answer);
  has_rows = reply.status < 2 && !reply.columns.empty();
  // With repeat_rows 1000 over 3 given rows, total_rows is 1000 and row 4 reads given row 1
  // through the modulo in row().
  total_rows = reply.repeat_rows > 0 ? reply.repeat_rows : reply.rows->size();
  // A reply with no given rows delivers none, even with repeat_rows set; row() and cell() would
  // divide by zero there.
  if (reply.rows->empty()) total_rows = 0;
  bindings.resize(reply.columns.size());
}

SimSession* SessionTable::add(SimSession session) {
  constexpr unsigned kIdentifiers = 65535;
  // Checking for a full table first is what lets the search below end; identifier 0 is never
  // handed out.
  if (sessions_.size() >= kIdentifiers) return nullptr;
  std::uint16_t id = last_id_;
  do {
    // Wraps from 65535 to 1 and skips identifiers in use: with last_id_ 65535 and 1 and 2 taken,
    // the new session gets 3.
    id = static_cast<std::uint16_t>(id == kIdentifiers ? 1 : id + 1);
  } while (sessions_.count(id) != 0);
  last_id_ = id;
  session.id = id;
  return &sessions_.emplace(id, std::move(session)).first->second;
}

SimSession* SessionTable::find(std::uint16_t id, Generation generation) {
  auto found = sessions_.find(id);
  // A session of the other library counts as absent, so one library cannot reach another's
  // identifiers.
  if (found == sessions_.end() || found->second.generation != generation) return nullptr;
  return &found->second;
}

bool SessionTable::remove(std::uint16_t id, Generation generation) {
  // Goes through find so that a matching identifier of the other library is left alone.
  if (find(id, generation) == nullptr) return false;
  sessions_.erase(id);
  return true;
}

void SessionTable::remove_generation(Generation generation) {
  std::erase_if(sessions_,
                [&](const auto& entry) { return entry.second.generation == generation; });
}

void SessionTable::remove_message_only(Generation generation) {
  std::erase_if(sessions_, [&](const auto& entry) {
    return entry.second.generation == generation && entry.second.message_only;
  });
}

// Ordered by identifier because the map is; the display statements list rows in this order.
std::vector<const SimSession*> SessionTable::open_on(std::size_t server) const {
  std::vector<const SimSession*> open;
  for (const auto& [id, session] : sessions_) {
    if (!session.message_only && session.server == server) open.push_back(&session);
  }
  return open;
}

}  // namespace qubsim
