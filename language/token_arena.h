// Storage for the token texts of one statement: each text is copied once, stays in
// place until the next statement, and is wiped then. Blocks are reused from statement
// to statement, so a statement costs no allocation once the blocks exist.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string_view>

#include "language/secure_text.h"

namespace tsh {

class TokenArena {
 public:
  // A NUL-terminated copy of `text` that does not move until clear().
  std::string_view keep(std::string_view text) {
    const std::size_t need = text.size() + 1;
    if (block_ == nullptr || room(*block_) < need) next_block(need);
    const std::size_t at = block_->size();
    block_->append(text.data(), text.size());
    block_->push_back('\0');
    return {block_->data() + at, text.size()};
  }

  // Wipes every text kept; the blocks stay for the next statement.
  void clear() {
    if (block_ == nullptr) return;
    for (std::size_t i = 0; i <= current_; ++i) wipe(blocks_[i]);
    current_ = 0;
    block_ = &blocks_[0];
  }

  // Wipes and frees everything (shutdown).
  void release() {
    clear();
    block_ = nullptr;
    std::deque<SecureText>().swap(blocks_);
  }

 private:
  static constexpr std::size_t kBlockSize = 4096;
  // A block is never grown past its capacity, so the texts in it never move.
  static std::size_t room(const SecureText& block) { return block.capacity() - block.size(); }

  // Moves to the first block from the current one on with room for `need` bytes,
  // adding one when there is none.
  void next_block(std::size_t need) {
    if (block_ != nullptr) ++current_;
    while (current_ < blocks_.size() && room(blocks_[current_]) < need) ++current_;
    if (current_ == blocks_.size()) blocks_.emplace_back().reserve(std::max(kBlockSize, need));
    block_ = &blocks_[current_];
  }

  std::deque<SecureText> blocks_;  // each reserved once at creation
  std::size_t current_ = 0;        // index of the block being filled
  SecureText* block_ = nullptr;    // the block being filled, none before the first text
};

}  // namespace tsh
