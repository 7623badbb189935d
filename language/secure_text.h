// Text that may hold a password: its storage is overwritten with zero bytes before it
// is released, and wipe() clears what was written (not the whole capacity).
#pragma once

#include <cstring>
#include <string.h>  // explicit_bzero: a memset the compiler may not drop
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

using SecureBase = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

// A string whose text is wiped wherever it lived. A short text is kept inside the string
// object itself (the small-string buffer), where no allocator sees it: the destructor
// wipes that buffer too. Texts start in allocated storage, so that growing one never
// leaves a piece of it behind in the object.
class SecureText : public SecureBase {
 public:
  SecureText() : SecureBase() { reserve(kOwnStorage); }
  SecureText(const SecureText& other) : SecureBase() { take_copy(other); }
  SecureText(SecureText&& other) noexcept : SecureBase(std::move(other)) {}
  // Everything a string is made from: a C string, a view, a count and a character...
  template <typename... Args>
    requires std::constructible_from<SecureBase, Args&&...>
  SecureText(Args&&... args) : SecureBase() {  // NOLINT: converts like a string
    take_copy(SecureBase(std::forward<Args>(args)...));
  }
  ~SecureText() { explicit_bzero(data(), capacity() + 1); }

  SecureText& operator=(const SecureText& other) {
    SecureBase::operator=(other);
    return *this;
  }
  SecureText& operator=(SecureText&& other) noexcept {
    SecureBase::operator=(std::move(other));
    return *this;
  }
  using SecureBase::operator=;

 private:
  // Moves `text` into storage of its own, then wipes the temporary it came in.
  template <typename Text>
  void take_copy(Text&& text) {
    reserve(text.size() > kOwnStorage ? text.size() : kOwnStorage);
    SecureBase::assign(text.data(), text.size());
    if constexpr (!std::is_const_v<std::remove_reference_t<Text>>) {
      explicit_bzero(text.data(), text.capacity() + 1);
    }
  }
  static constexpr std::size_t kOwnStorage = 16;  // beyond any small-string buffer
};

// Overwrites the written bytes with zeros and empties the text; the capacity stays.
inline void wipe(SecureText& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace tsh
