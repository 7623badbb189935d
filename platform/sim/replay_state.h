// How far this process has played what a world recorded: the answers each statement
// entry has given, and the login outcomes of each user that has them.
#ifndef TSH_PLATFORM_SIM_REPLAY_STATE_H
#define TSH_PLATFORM_SIM_REPLAY_STATE_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "world/world.h"

namespace qubsim {

// The recorded logins of one user: how many outcomes were taken, and the login under way.
struct LoginReplay {
  std::size_t taken = 0;                // outcomes taken from the list (at most all of them)
  std::optional<LoginOutcome> current;  // the outcome of the login under way
  bool changed = false;                 // that login changed its password
};

struct ReplayState {
  // Sends of each statement entry, by server and statement (counted up to its answers).
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> sends;
  // By server and user name.
  std::map<std::pair<std::size_t, std::string>, LoginReplay> logins;
};

}  // namespace qubsim

#endif
