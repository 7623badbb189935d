// The user table: slots in order, and an open-addressing index of slot numbers probed
// linearly from the hash of the name. A removed user stays as a marked slot, which the
// index steps over, until the removed outnumber the others; then both are rebuilt, so
// that each operation costs constant time on average.
#include "world/user_table.h"

#include <functional>
#include <iterator>
#include <utility>

namespace qubsim {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
constexpr std::size_t kSmallestIndex = 16;

std::size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

constexpr const char* kOutcomeNames[] = {"opened", "refused", "expired", "must_change",
                                         "no_free_session"};

}  // namespace

const char* login_outcome_name(LoginOutcome outcome) {
  return kOutcomeNames[static_cast<std::size_t>(outcome)];
}

std::optional<LoginOutcome> login_outcome_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kOutcomeNames); ++i) {
    if (name == kOutcomeNames[i]) return static_cast<LoginOutcome>(i);
  }
  return std::nullopt;
}

// Slot of the user named `name`, or kNotFound.
std::size_t UserTable::slot_of(std::string_view name) const {
  if (index_.empty()) return kNotFound;
  std::size_t mask = index_.size() - 1;
  for (std::size_t at = hash_of(name) & mask;; at = (at + 1) & mask) {
    std::uint32_t entry = index_[at];
    if (entry == 0) return kNotFound;
    const Slot& slot = slots_[entry - 1];
    if (!slot.removed && slot.user.name == name) return entry - 1;
  }
}

void UserTable::insert_into_index(std::size_t slot) {
  std::size_t mask = index_.size() - 1;
  std::size_t at = hash_of(slots_[slot].user.name) & mask;
  while (index_[at] != 0) at = (at + 1) & mask;
  index_[at] = static_cast<std::uint32_t>(slot + 1);
}

// A fresh index of `positions` positions over the slots that are not removed.
void UserTable::rebuild_index(std::size_t positions) {
  index_.assign(positions, 0);
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (!slots_[slot].removed) insert_into_index(slot);
  }
}

// Drops the removed slots.
void UserTable::compact() {
  std::deque<Slot> kept;
  for (Slot& slot : slots_) {
    if (!slot.removed) kept.push_back(std::move(slot));
  }
  slots_ = std::move(kept);
  rebuild_index(index_.size());
}

bool UserTable::add(User user) {
  if (slot_of(user.name) != kNotFound) return false;
  slots_.push_back(Slot{std::move(user), false});
  ++live_;
  // Every slot, removed or not, may hold a position: at most half of them are used.
  if (2 * slots_.size() > index_.size()) {
    std::size_t positions = index_.empty() ? kSmallestIndex : index_.size();
    while (2 * slots_.size() > positions) positions *= 2;
    rebuild_index(positions);
  } else {
    insert_into_index(slots_.size() - 1);
  }
  return true;
}

bool UserTable::operator==(const UserTable& other) const {
  if (size() != other.size()) return false;
  std::vector<const User*> mine;
  mine.reserve(size());
  for_each([&mine](const User& user) { mine.push_back(&user); });
  std::size_t at = 0;
  bool same = true;
  other.for_each([&](const User& user) { same = same && *mine[at++] == user; });
  return same;
}

User* UserTable::find(std::string_view name) {
  std::size_t slot = slot_of(name);
  return slot == kNotFound ? nullptr : &slots_[slot].user;
}

const User* UserTable::find(std::string_view name) const {
  std::size_t slot = slot_of(name);
  return slot == kNotFound ? nullptr : &slots_[slot].user;
}

bool UserTable::remove(std::string_view name) {
  std::size_t slot = slot_of(name);
  if (slot == kNotFound) return false;
  slots_[slot].removed = true;
  slots_[slot].user = User{};  // the password goes now, not at the next compaction
  --live_;
  if (slots_.size() - live_ > live_ && slots_.size() >= kSmallestIndex) compact();
  return true;
}

}  // namespace qubsim
