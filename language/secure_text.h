// Text that may hold a password: its storage is overwritten with zero bytes before it
// is released, and wipe() clears what was written (not the whole capacity).
#pragma once

#include <cstring>
#include <string.h>  // explicit_bzero: a memset the compiler may not drop
#include <memory>
#include <string>
#include <string_view>

namespace tsh {

// Allocator that zero-fills every block before handing it back.
template <typename T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() noexcept = default;
  template <typename U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    explicit_bzero(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  friend bool operator==(const ZeroingAllocator&, const ZeroingAllocator&) { return true; }
};

using SecureText = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

// Overwrites the written bytes with zeros and empties the text; the capacity stays.
inline void wipe(SecureText& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace tsh
