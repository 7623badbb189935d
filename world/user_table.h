// The user accounts of one server: kept in the order the world gives them and the
// create statements add them, and found by name in constant time, so that loading a
// world of many users and creating users one after another both take linear time.
#ifndef TSH_WORLD_USER_TABLE_H
#define TSH_WORLD_USER_TABLE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qubsim {

// How a recorded login ended: what a replay of the next login of that user does,
// whatever password it gives.
enum class LoginOutcome { opened, refused, expired, must_change, no_free_session };

// The name of an outcome in the world file ("opened", "no_free_session", ...), and back.
const char* login_outcome_name(LoginOutcome outcome);
std::optional<LoginOutcome> login_outcome_named(std::string_view name);

// A user account of a server: a password with its flags, or recorded login outcomes.
struct User {
  std::string name;
  std::string password;
  bool expired = false;      // the core login answers "password expired"
  bool must_change = false;  // session creation answers "password must change"
  std::vector<LoginOutcome> logins = {};  // not empty: logins play these, the last repeats

  bool operator==(const User&) const = default;
};

// The users of a server, in order, with an index by name.
class UserTable {
 public:
  // Adds `user` after the others; false, and nothing added, when its name is taken.
  bool add(User user);
  // The user of that name, or null.
  User* find(std::string_view name);
  const User* find(std::string_view name) const;
  // Removes the user of that name; false when there is none.
  bool remove(std::string_view name);
  // Users there are.
  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // The same users in the same order.
  bool operator==(const UserTable& other) const;
  // Calls `visit` with each user, in order.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (const Slot& slot : slots_) {
      if (!slot.removed) visit(slot.user);
    }
  }

 private:
  // A user, or the place of one that was removed (until the table is compacted).
  struct Slot {
    User user;
    bool removed = false;
  };
  std::size_t slot_of(std::string_view name) const;
  void insert_into_index(std::size_t slot);
  void rebuild_index(std::size_t positions);
  void compact();

  std::deque<Slot> slots_;            // in order; a deque never copies them as it grows
  std::vector<std::uint32_t> index_;  // open addressing: slot + 1, 0 for a free position;
                                      // its size is a power of two, at most half used
  std::size_t live_ = 0;              // slots not removed
};

}  // namespace qubsim

#endif
