// Sessions of the simulated server, of both statement libraries: their pending
// messages, the statement being read and the identifiers handed out for them.
#ifndef TSH_PLATFORM_SIM_SESSIONS_H
#define TSH_PLATFORM_SIM_SESSIONS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/cell_values.h"
#include "platform/sim/server_messages.h"
#include "world/world.h"
#include "clientlib/libtavl.h"
#include "clientlib/qubtavl.h"

namespace qubsim {

// Messages waiting to be fetched, oldest first.
class MessageQueue {
 public:
  // The oldest pending message, or null.
  const Message* head() const { return pending_.empty() ? nullptr : &pending_.front(); }
  // Drops the oldest message.
  void pop() {
    if (!pending_.empty()) pending_.pop_front();
  }
  // Adds a message at the end.
  void push(const Message& message) { pending_.push_back(message); }
  // Drops every message.
  void clear() { pending_.clear(); }

 private:
  std::deque<Message> pending_;
};

// Where the current library puts the values of one column.
struct ColumnBinding {
  char* buffer = nullptr;  // slot i at buffer + i * row_size
  std::uint32_t row_size = 0;
  std::int32_t row_count = 0;  // slots in the buffer
  TavLFormatCallback format = nullptr;
  const std::int32_t* type = nullptr;  // handed back to the callback
  bool defined = false;
};

// The last statement of a session and how far it has been read.
struct StatementRun {
  Reply reply;                          // status, columns, rows and messages
  bool has_rows = false;                // status below 2 and at least one column
  std::uint64_t total_rows = 0;         // repeat_rows, or the number of rows given
  std::uint64_t next_row = 0;           // rows delivered so far
  std::uint64_t batches = 0;            // fetch batches delivered so far
  std::uint32_t batch_rows = 0;         // rows of the last batch
  bool described = false;               // describe messages made pending
  bool defined = false;                 // define messages made pending
  bool ended = false;                   // end messages made pending
  bool invalid = false;                 // answered 110: with nothing pending the record shows 110
  std::vector<ColumnBinding> bindings;  // current library, one per column
  std::size_t defined_columns = 0;      // bindings defined so far

  // Starts reading a new statement's reply.
  void start(Reply answer);
  // Row n of the result; rows repeat when repeat_rows is set.
  Row row(std::uint64_t n) const { return (*reply.rows)[n % reply.rows->size()]; }
  // Cell `column` of row n.
  Cell cell(std::uint64_t n, std::size_t column) const {
    return reply.rows->cell(n % reply.rows->size(), column);
  }
};

// What the legacy library hands out for the statement being read.
struct LegacyReading {
  std::vector<TavlColumnDescriptor> descriptors;
  std::vector<LegacyValue> values;  // one per column, for the current row
  std::string message_text;         // text of the last fetched message
};

// One session, or a message-only session that holds the message of a refused creation.
struct SimSession {
  std::uint16_t id = 0;
  Generation generation = Generation::current;
  bool message_only = false;  // a refused creation: only its message can be fetched
  std::size_t server = 0;     // index of its server in the world
  std::string user;
  std::string host;
  TavLSessionState* record =
      nullptr;  // current library: the caller's record, written on every call
  MessageQueue messages;
  StatementRun run;
  LegacyReading legacy;
};

// Every session by identifier. Identifiers are handed out in turn (1 to 65535, skipping
// those in use) so that a closed session's identifier is not at once taken again.
class SessionTable {
 public:
  // Adds a session under a new identifier; null when every identifier is in use.
  SimSession* add(SimSession session);
  // The session of that library, message-only ones included; null when there is none.
  SimSession* find(std::uint16_t id, Generation generation);
  // Removes a session of that library; false when there is none.
  bool remove(std::uint16_t id, Generation generation);
  // Removes every session of that library.
  void remove_generation(Generation generation);
  // Removes the message-only sessions of that library.
  void remove_message_only(Generation generation);
  // Open (not message-only) sessions of a server, by identifier.
  std::vector<const SimSession*> open_on(std::size_t server) const;

 private:
  std::map<std::uint16_t, SimSession> sessions_;
  std::uint16_t last_id_ = 0;
};

}  // namespace qubsim

#endif
