// Statement lookup in the order the world file's statements come.
#include "platform/sim/statement_lookup.h"

#include "platform/sim/stateful_subset.h"
#include "platform/sim/text_folding.h"

namespace qubsim {

Reply answer_statement(World& world, std::size_t server_index, const SessionTable& sessions,
                       std::string_view text) {
  Server& server = world.servers[server_index];
  std::string folded = fold_statement(text);
  for (const Statement& statement : server.statements) {
    if (statement.match == folded) return statement.reply;
  }
  if (std::optional<SubsetStatement> subset = parse_subset_statement(text)) {
    return run_subset_statement(*subset, server, server_index, sessions);
  }
  return server.unknown_statement;
}

}  // namespace qubsim
