// Token arena: texts keep their place while more are added, across blocks and across
// texts larger than a block, and are handed back NUL-terminated.
#include "language/token_arena.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tsh {
namespace {

TEST(TokenArena, TextsStayInPlaceUntilCleared) {
  TokenArena arena;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> expected;
    std::vector<std::string_view> kept;
    for (int i = 0; i < 3000; ++i) {
      // Mostly short texts, now and then one larger than a block.
      std::string text = i % 500 == 7 ? std::string(10000, 'a' + i % 26) : "token" + std::to_string(i);
      expected.push_back(text);
      kept.push_back(arena.keep(text));
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_EQ(kept[i], expected[i]) << i;
      ASSERT_EQ(kept[i].data()[kept[i].size()], '\0') << i;
    }
    arena.clear();
  }
  EXPECT_EQ(arena.keep(""), "");
  arena.release();
}

// A token may be a password: clear() overwrites every text kept, in the first block, in
// a later one, and in a block made for one large text, while the blocks stay for reuse.
TEST(TokenArena, ClearWipesEveryText) {
  TokenArena arena;
  std::string_view alone = arena.keep("S3cret-alone");  // the first block, nothing else
  arena.clear();
  for (std::size_t i = 0; i <= alone.size(); ++i) ASSERT_EQ(alone.data()[i], '\0');
  std::vector<std::string_view> kept;
  kept.push_back(arena.keep("S3cret"));
  for (int i = 0; i < 1000; ++i) kept.push_back(arena.keep("filler-token"));
  kept.push_back(arena.keep("S3cret-later"));
  kept.push_back(arena.keep(std::string(10000, 'p')));
  arena.clear();
  for (std::string_view text : kept) {
    for (std::size_t i = 0; i <= text.size(); ++i) ASSERT_EQ(text.data()[i], '\0');
  }
  EXPECT_EQ(arena.keep("next"), "next");
}

}  // namespace
}  // namespace tsh
