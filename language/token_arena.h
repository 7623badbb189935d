// Storage for the token texts of one statement: each text is copied once, stays in
// place until the next statement, and is wiped then. Blocks are reused from statement
// to statement, so a statement costs no allocation once the blocks exist, and keeping a
// text is a copy into the current block.
#pragma once

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tsh {

class TokenArena {
 public:
  TokenArena() = default;
  TokenArena(const TokenArena&) = delete;
  TokenArena& operator=(const TokenArena&) = delete;
  ~TokenArena() { release(); }

  // A NUL-terminated copy of `text` that does not move until clear().
  std::string_view keep(std::string_view text) {
    const std::size_t need = text.size() + 1;
    if (need > room_) next_block(need);
    char* at = next_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    next_ += need;
    room_ -= need;
    return {at, text.size()};
  }

  // Wipes every text kept; the blocks stay for the next statement.
  void clear() {
    if (blocks_.empty() || (current_ == 0 && next_ == blocks_[0].data.get())) return;
    note_used();
    for (std::size_t i = 0; i <= current_; ++i) {
      explicit_bzero(blocks_[i].data.get(), blocks_[i].used);
      blocks_[i].used = 0;
    }
    start_at(0);
  }

  // Wipes and frees everything (shutdown).
  void release() {
    clear();
    blocks_.clear();
    blocks_.shrink_to_fit();
    current_ = 0;
    next_ = nullptr;
    room_ = 0;
  }

 private:
  static constexpr std::size_t kBlockSize = 4096;

  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;  // bytes it holds
    std::size_t used = 0;  // bytes written since it was last wiped
  };

  void note_used() {
    Block& block = blocks_[current_];
    block.used = std::max(block.used, static_cast<std::size_t>(next_ - block.data.get()));
  }

  void start_at(std::size_t index) {
    current_ = index;
    next_ = blocks_[index].data.get();
    room_ = blocks_[index].size;
  }

  // Moves to the first block after the current one with room for `need` bytes, adding
  // one when there is none. A skipped block stays unused until the next clear().
  void next_block(std::size_t need) {
    std::size_t index = 0;
    if (!blocks_.empty()) {
      note_used();
      index = current_ + 1;
    }
    while (index < blocks_.size() && blocks_[index].size < need) ++index;
    if (index == blocks_.size()) {
      const std::size_t size = std::max(kBlockSize, need);
      blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size, 0});
    }
    // Blocks between the current one and the chosen one were skipped: none holds a text.
    start_at(index);
  }

  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // index of the block being filled
  char* next_ = nullptr;     // where the next text goes in it
  std::size_t room_ = 0;     // bytes left after next_
};

}  // namespace tsh
