// The statements every simulated server understands beyond its world file, so that a
// demo does real work: create user NAME identified by 'PW', drop user NAME,
// display user, display session.
#ifndef TSH_PLATFORM_SIM_STATEFUL_SUBSET_H
#define TSH_PLATFORM_SIM_STATEFUL_SUBSET_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/sessions.h"
#include "world/world.h"

namespace qubsim {

// A statement of the subset, as parsed.
struct SubsetStatement {
  enum class Kind { create_user, drop_user, display_user, display_session };
  Kind kind = Kind::display_user;
  std::string name;      // create and drop
  std::string password;  // create
};

// The subset statement the text is, if it is one (keywords ignoring case and spacing).
std::optional<SubsetStatement> parse_subset_statement(std::string_view text);

// Runs a subset statement on a server (index in the world) and returns its reply.
Reply run_subset_statement(const SubsetStatement& statement, Server& server,
                           std::size_t server_index, const SessionTable& sessions);

}  // namespace qubsim

#endif
