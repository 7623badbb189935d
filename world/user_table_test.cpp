// The user table against a plain list: after every step of a sequence of adds and
// removes (enough of them to grow the index and to compact the table), the users are
// the same, in the same order, and each is found by name.
#include "world/user_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qubsim {
namespace {

std::vector<std::string> names_in_order(const UserTable& table) {
  std::vector<std::string> names;
  table.for_each([&names](const User& user) { names.push_back(user.name); });
  return names;
}

TEST(UserTableTest, BehavesAsAnOrderedListOfUniqueNames) {
  struct Step {
    bool add;          // add, else remove
    int first, count;  // names u<first> .. u<first + count - 1>
  };
  const Step steps[] = {
      {true, 0, 100},   // grows the index several times
      {true, 50, 10},   // names taken: refused
      {false, 10, 60},  // more removed than kept: compacted
      {false, 10, 5},   // no longer there: refused
      {true, 20, 5},    // removed names come back at the end
      {true, 100, 3},  {false, 0, 200}, {true, 7, 1},
  };
  UserTable table;
  std::vector<std::string> expected;
  for (const Step& step : steps) {
    for (int i = step.first; i < step.first + step.count; ++i) {
      std::string name = "u" + std::to_string(i);
      auto listed = std::find(expected.begin(), expected.end(), name);
      bool known = listed != expected.end();
      if (step.add) {
        EXPECT_EQ(table.add(User{name, "pw" + name, false, false}), !known) << name;
        if (!known) expected.push_back(name);
      } else {
        EXPECT_EQ(table.remove(name), known) << name;
        if (known) expected.erase(listed);
      }
    }
    ASSERT_EQ(names_in_order(table), expected);
    EXPECT_EQ(table.size(), expected.size());
    for (const std::string& name : expected) {
      const User* user = table.find(name);
      ASSERT_NE(user, nullptr) << name;
      EXPECT_EQ(user->password, "pw" + name);
    }
  }
  EXPECT_EQ(table.find("u8"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

}  // namespace
}  // namespace qubsim
