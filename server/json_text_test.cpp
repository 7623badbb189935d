// JSON strings: escapes, UTF-8 checked byte for byte at every boundary of well-formed
// characters, and texts of single-byte and multibyte locales converted to UTF-8 with
// U+FFFD for the bytes that are no character.
#include "server/json_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "locale/qubglob.h"

namespace tsh {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

std::string json_of(std::string_view text) {
  std::string out = "prefix ";
  append_json_utf8(out, text);
  return out;
}

TEST(JsonTextTest, EscapesAndUtf8Checks) {
  struct Case {
    std::string text;
    std::string json;  // between the quotes
  };
  const std::string r = kFffd;
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"say \"hi\" \\ ok", "say \\\"hi\\\" \\\\ ok"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\\u007f"},
      {std::string("\0", 1), "\\u0000"},
      // Well-formed characters of each length, at both ends of each lead's range.
      {"\xC2\x80 \xDF\xBF", "\xC2\x80 \xDF\xBF"},
      {"\xE0\xA0\x80 \xEF\xBF\xBF", "\xE0\xA0\x80 \xEF\xBF\xBF"},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
      {"caf\xC3\xA9\"", "caf\xC3\xA9\\\""},
      // Each byte outside a well-formed character is one U+FFFD.
      {"\x80", r},
      {"a\xBF" "b", "a" + r + "b"},
      {"\xC0\x80", r + r},                  // overlong
      {"\xC1\xBF", r + r},                  // overlong
      {"\xE0\x9F\xBF", r + r + r},          // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF0\x8F\xBF\xBF", r + r + r + r},  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80\x80\x80", r + r + r + r},
      {"\xFE\xFF", r + r},
      {"\xE2\x82", r + r},                  // cut short at the end
      {"\xE2\x82x", r + r + "x"},           // cut short by an ASCII byte
      {"\xC3\"", r + "\\\""},               // ... by a byte that is escaped
      {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + r + r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(json_of(c.text), "prefix \"" + c.json + "\"");
    // The default writer (a UTF-8 shell) gives the same; unquoted, nothing is escaped.
    std::string out;
    JsonText().append_string(out, c.text);
    EXPECT_EQ(out, "\"" + c.json + "\"");
  }
  std::string unquoted;
  JsonText().append_utf8(unquoted, "a\"\n\xC3\xA9\xC3");
  EXPECT_EQ(unquoted, "a\"\n\xC3\xA9" + r);
}

// The writer of a shell whose locale the environment names, as start-up makes it.
class LocaleJsonTest : public ::testing::Test {
 protected:
  // Opens `name` as the shell's locale (LC_ALL); fails the test when it is missing.
  JsonText open(const char* name) {
    std::string old_all = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
    setenv("LC_ALL", name, 1);
    std::int32_t status = -1;
    GCLocale shell = adGlobGetQubLocale(&status);
    old_all.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", old_all.c_str(), 1);
    EXPECT_EQ(status, 0) << "locale " << name << " is missing (scripts/setup.sh makes it)";
    std::int32_t utf8_status = -1;
    GCLocale utf8 = adGlobGetUTF8Locale(&utf8_status);
    EXPECT_EQ(utf8_status, 0);
    return JsonText(shell, utf8);
  }
  void TearDown() override {
    GCTerm(0);
    std::setlocale(LC_CTYPE, "C");
  }
};

TEST_F(LocaleJsonTest, TextsOfTheShellsLocaleBecomeUtf8) {
  const std::string r = kFffd;
  struct Case {
    const char* locale;
    std::string text;
    std::string utf8;  // append_utf8
    std::string json;  // append_string
  };
  const Case cases[] = {
      {"en_US.ISO-8859-1", "plain \"ascii\"", "plain \"ascii\"", "\"plain \\\"ascii\\\"\""},
      {"en_US.ISO-8859-1", "caf\xE9 \xFF", "caf\xC3\xA9 \xC3\xBF", "\"caf\xC3\xA9 \xC3\xBF\""},
      // A UTF-8 text read as ISO-8859-1 is two characters, not one.
      {"en_US.ISO-8859-1", "\xC3\xA9", "\xC3\x83\xC2\xA9", "\"\xC3\x83\xC2\xA9\""},
      {"en_US.ISO-8859-1", "\x80\\\n", "\xC2\x80\\\n", "\"\xC2\x80\\\\\\n\""},
      // GBK: 0x5C as a second byte is part of a character, not a backslash.
      {"zh_CN.GBK", "\xC4\xE3\x81\x5C\\", "\xE4\xBD\xA0\xE4\xB9\x97\\",
       "\"\xE4\xBD\xA0\xE4\xB9\x97\\\\\""},
      // Bytes that are no character: one U+FFFD each, the rest converted.
      {"zh_CN.GBK", "\x81\x20\xC4\xE3", r + " \xE4\xBD\xA0", "\"" + r + " \xE4\xBD\xA0\""},
      {"zh_CN.GBK", "\xC4\xE3\x81", "\xE4\xBD\xA0" + r, "\"\xE4\xBD\xA0" + r + "\""},
      {"zh_CN.GBK", "\xFF\x22", r + "\"", "\"" + r + "\\\"\""},
      // A UTF-8 shell (the C locale counts as one) only checks its texts.
      {"C.UTF-8", "caf\xC3\xA9", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"C.UTF-8", "caf\xE9", "caf" + r, "\"caf" + r + "\""},
      {"C", "\xC3\xA9\xE9", "\xC3\xA9" + r, "\"\xC3\xA9" + r + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.locale << " " << ::testing::PrintToString(c.text));
    JsonText json = open(c.locale);
    std::string utf8 = "x";
    json.append_utf8(utf8, c.text);
    EXPECT_EQ(utf8, "x" + c.utf8);
    std::string out = "x";
    json.append_string(out, c.text);
    json.append_string(out, c.text);  // the scratch buffer is reused
    EXPECT_EQ(out, "x" + c.json + c.json);
    TearDown();
  }
}

}  // namespace
}  // namespace tsh
