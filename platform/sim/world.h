// The simulated servers of a world: their host names, release, users, the statements
// they answer with tables and messages. Read from the world file once per process; the
// users and their passwords change while the process runs.
#ifndef TSH_PLATFORM_SIM_WORLD_H
#define TSH_PLATFORM_SIM_WORLD_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/result_rows.h"
#include "platform/sim/user_table.h"

namespace qubsim {

// When a message of a statement becomes pending in the current library.
enum class MessagePoint { exec, describe, define, batch, end };

// One server message as the world file gives it.
struct Message {
  std::int32_t level = 0;
  std::int32_t number = 0;
  std::string text;
  MessagePoint at = MessagePoint::end;
  std::uint64_t batch = 0;  // K of "batch:K"
};

// Column type codes of the current library, and the legacy codes the stateful statements
// use on legacy servers.
inline constexpr std::int32_t kTypeBool = 1;
inline constexpr std::int32_t kTypeDouble = 2;
inline constexpr std::int32_t kTypeText = 3;
inline constexpr std::int32_t kLegacyInt32 = 0;
inline constexpr std::int32_t kLegacyDouble = 5;
inline constexpr std::int32_t kLegacyText = 6;

// A result column: name and the type code of its generation of library.
struct Column {
  std::string name;
  std::int32_t type = kTypeText;
};

// What a statement answers: status, table and messages.
struct Reply {
  std::int32_t status = 0;
  std::vector<Column> columns;
  std::shared_ptr<const Rows> rows = std::make_shared<const Rows>();  // never null
  std::uint64_t repeat_rows = 0;  // > 0: cycle the rows until this many are delivered
  std::uint32_t batch_delay_ms = 0;  // the current library waits this long before each batch
  std::vector<Message> messages;
  bool broken_message_stack = false;  // legacy message fetch fails after the messages
};

// A statement the server knows, by its folded text.
struct Statement {
  std::string match;  // folded: lower case, single blanks, no outer white space
  Reply reply;
};

// Release "X.Y.Z" of a server.
struct Release {
  std::int32_t release = 0;
  std::int32_t version = 0;
  std::int32_t revision = 0;
  // Servers below 6.5 are served by the legacy statement library.
  bool legacy() const { return release < 6 || (release == 6 && version < 5); }
};

// One simulated server.
struct Server {
  std::vector<std::string> hosts;  // names it answers, compared ignoring case
  Release release;
  std::optional<std::uint32_t> max_sessions;  // sessions granted at once; none: no limit
  UserTable users;                            // in world order; the stateful statements edit it
  std::vector<Statement> statements;          // the first match wins
  Reply unknown_statement;                    // the answer to every other statement
};

// Every server of the world.
struct World {
  std::vector<Server> servers;
};

}  // namespace qubsim

#endif
