// Text that may hold a password: its storage is overwritten with zero bytes before it
// is released, and wipe() clears what was written (not the whole capacity).
#pragma once

#include <cstring>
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
    volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n * sizeof(T); ++i) bytes[i] = 0;
    std::allocator<T>{}.deallocate(p, n);
  }
  friend bool operator==(const ZeroingAllocator&, const ZeroingAllocator&) { return true; }
};

using SecureText = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

// Overwrites the written bytes with zeros and empties the text; the capacity stays.
inline void wipe(SecureText& text) {
  if (!text.empty()) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  }
  text.clear();
}

}  // namespace tsh
