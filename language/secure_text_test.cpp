// Secure text: no byte of a password is left in the string object or its storage, short
// texts (kept inside the object by the standard library) included.
#include "language/secure_text.h"

#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

namespace tsh {
namespace {

constexpr const char* kSecret = "Pw7";  // short: it would fit the small-string buffer

bool holds_secret(const unsigned char* bytes, std::size_t size) {
  return memmem(bytes, size, kSecret, std::strlen(kSecret)) != nullptr;
}

TEST(SecureTextTest, NoCopyOfAShortTextStaysInTheObject) {
  struct Case {
    const char* what;
    void (*make)(void* where);  // builds a SecureText at `where` and uses it
  };
  const Case cases[] = {
      {"made from a C string", [](void* where) { new (where) SecureText(kSecret); }},
      {"assigned, then grown",
       [](void* where) {
         auto* text = new (where) SecureText();
         *text = kSecret;
         text->append(40, 'x');
       }},
      {"moved from",
       [](void* where) {
         auto* text = new (where) SecureText(kSecret);
         SecureText taken(std::move(*text));
       }},
      {"moved from, then given a short text",
       [](void* where) {
         auto* text = new (where) SecureText(std::string(kSecret));
         SecureText taken(std::move(*text));
         *text = kSecret;
       }},
  };
  for (const Case& c : cases) {
    alignas(SecureText) unsigned char storage[sizeof(SecureText)] = {};
    c.make(storage);
    std::launder(reinterpret_cast<SecureText*>(storage))->~SecureText();
    EXPECT_FALSE(holds_secret(storage, sizeof storage)) << c.what;
  }
}

TEST(SecureTextTest, BehavesAsAString) {
  SecureText text = "abc";
  SecureText copy = text;
  copy += "def";
  EXPECT_EQ(copy, "abcdef");
  EXPECT_EQ(std::string_view(text), "abc");
  SecureText moved = std::move(copy);
  EXPECT_EQ(moved, "abcdef");
  wipe(moved);
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace tsh
