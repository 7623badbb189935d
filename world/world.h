// The servers of a world: their host names, release, users, the statements they answer
// with tables and messages. Read from a world file (world_reader.h), written to one
// (world_writer.h); the simulated libraries serve it, and while they do, its users and
// their passwords change.
#ifndef TSH_WORLD_WORLD_H
#define TSH_WORLD_WORLD_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "world/result_rows.h"
#include "world/user_table.h"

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

  bool operator==(const Message&) const = default;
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

  bool operator==(const Column&) const = default;
};

// Rows kept outside the model, for the writer alone: the bytes [begin, end) of an open
// file, `count` lines, each a row as row_line (world_writer.h) renders it followed by
// '\n'. The writer reads them with pread, so the file's offset does not move, and never
// closes the file.
struct RowsInFile {
  int fd = -1;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t count = 0;

  bool operator==(const RowsInFile&) const = default;
};

// What a statement answers: status, table and messages.
struct Reply {
  std::int32_t status = 0;
  std::vector<Column> columns;
  std::shared_ptr<const Rows> rows = std::make_shared<const Rows>();  // never null
  std::optional<RowsInFile> rows_in_file;  // the writer writes these rows instead of `rows`
  std::uint64_t repeat_rows = 0;  // > 0: cycle the rows until this many are delivered
  std::uint32_t batch_delay_ms = 0;  // the current library waits this long before each batch
  std::vector<Message> messages;
  bool broken_message_stack = false;  // legacy message fetch fails after the messages

  // Equal fields, the rows compared by value.
  bool operator==(const Reply& other) const;
};

// A statement the server knows. A statement text is this statement when, folded, it is
// `match`; with `any_word`, when it is `match` once the words at those positions are
// dropped, whatever they are (statement_match.h).
struct Statement {
  std::string match;                    // folded: lower case, single blanks, no outer white space
  std::vector<std::uint32_t> any_word;  // 0-based positions among the words of the text, rising
  std::vector<Reply> answers;  // at least one: each send takes the next, the last repeats

  bool operator==(const Statement&) const = default;
};

// Release "X.Y.Z" of a server.
struct Release {
  std::int32_t release = 0;
  std::int32_t version = 0;
  std::int32_t revision = 0;
  // Servers below 6.5 are served by the legacy statement library.
  bool legacy() const { return release < 6 || (release == 6 && version < 5); }

  bool operator==(const Release&) const = default;
};

// One server.
struct Server {
  std::vector<std::string> hosts;  // names it answers, compared ignoring case
  Release release;
  std::optional<std::uint32_t> max_sessions;  // sessions granted at once; none: no limit
  UserTable users;                            // in world order; the stateful statements edit it
  std::vector<Statement> statements;          // the first match wins
  Reply unknown_statement;                    // the answer to every other statement

  bool operator==(const Server&) const = default;
};

// Every server of the world.
struct World {
  std::vector<Server> servers;

  bool operator==(const World&) const = default;
};

// The answer to a statement the server does not know when the world names none: status
// 2 and the level-2 message 1051030 "Unknown statement".
Reply default_unknown_statement();

}  // namespace qubsim

#endif
