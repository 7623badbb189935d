// Statement lookup in the order the world file's statements come.
#include "platform/sim/statement_lookup.h"

#include <algorithm>

#include "platform/sim/stateful_subset.h"
#include "world/statement_match.h"

namespace qubsim {

Reply answer_statement(World& world, std::size_t server_index, const SessionTable& sessions,
                       std::string_view text, ReplayState* replay) {
  Server& server = world.servers[server_index];
  SentStatement sent(text);
  for (std::size_t i = 0; i < server.statements.size(); ++i) {
    const Statement& statement = server.statements[i];
    if (!sent.is(statement)) continue;
    if (statement.answers.empty()) return Reply{};
    std::size_t answer = 0;
    if (replay != nullptr) {
      // Counted no further than the last answer, which every later send takes.
      std::size_t& sends = replay->sends[{server_index, i}];
      answer = std::min(sends, statement.answers.size() - 1);
      if (sends < statement.answers.size()) ++sends;
    }
    return statement.answers[answer];
  }
  if (std::optional<SubsetStatement> subset = parse_subset_statement(text)) {
    return run_subset_statement(*subset, server, server_index, sessions);
  }
  return server.unknown_statement;
}

}  // namespace qubsim
