// Tests of the localization library in C.UTF-8, in the C locale (taken as UTF-8), in
// the single-byte en_US.ISO-8859-1 and in zh_CN.GBK, where 0x5C can be a trail byte.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "locale/qubglob.h"
#include "locale/ruvivo32.h"
#include "platform/locale/charsets.h"

namespace {

constexpr const char* kUtf8 = "C.UTF-8";
constexpr const char* kLatin1 = "en_US.ISO-8859-1";
constexpr const char* kGbk = "zh_CN.GBK";

// How to create a locale that the machine may lack.
std::string how_to_create(const std::string& name) {
  if (name == kLatin1) return "localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1";
  if (name == kGbk) return "localedef -i zh_CN -f GBK zh_CN.GBK";
  return "(part of the C library)";
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// The library's two handles, opened with the process locale named by the environment.
class LocaleTest : public ::testing::Test {
 protected:
  // Opens the shell's locale as LC_ALL=`name` and the UTF-8 locale; false on failure.
  bool open(const std::string& name) {
    int32_t status = -1;
    {
      ScopedEnv env("LC_ALL", name.c_str());
      shell = adGlobGetQubLocale(&status);
    }
    EXPECT_EQ(status, 0) << "locale " << name << " is missing; create it with: "
                         << how_to_create(name);
    int32_t utf8_status = -1;
    utf8 = adGlobGetUTF8Locale(&utf8_status);
    EXPECT_EQ(utf8_status, 0);
    return status == 0 && utf8_status == 0;
  }
  void TearDown() override {
    EXPECT_EQ(GCTerm(0), 0);
    std::setlocale(LC_CTYPE, "C");
  }

  GCLocale shell = 0;
  GCLocale utf8 = 0;
};

TEST(GCInitTest, SucceedsExactlyForAnExistingDirectory) {
  const std::string dir = ::testing::TempDir();
  const std::string file = dir + "/locale_test_regular_file";
  std::ofstream(file) << "x";
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {{dir, true}, {dir + "/no-such-entry", false}, {file, false}, {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(GCInit(c.path.c_str(), 0, 0, 0, 0) == 0, c.ok) << c.path;
  }
  EXPECT_NE(GCInit(nullptr, 0, 0, 0, 0), 0);
  unlink(file.c_str());
}

TEST_F(LocaleTest, HandlesAreDistinctAndReleasedOnce) {
  ASSERT_TRUE(open(kUtf8));
  EXPECT_NE(shell, utf8);
  EXPECT_EQ(GCReleaseLocale(utf8, 0), 0);
  EXPECT_EQ(GCReleaseLocale(shell, 0), 0);
  EXPECT_NE(GCReleaseLocale(shell, 0), 0);
  EXPECT_NE(GCReleaseLocale(12345, 0), 0);
  char out[8];
  EXPECT_EQ(GCConvertString(utf8, out, sizeof out, shell, "a", 1, GC_CONVERT_FLAGS), -1)
      << "a released handle must not convert";
}

TEST_F(LocaleTest, UnknownHandlesFailSafely) {
  ASSERT_TRUE(open(kUtf8));
  char out[8] = "xx";
  EXPECT_EQ(GCConvertString(99, out, sizeof out, shell, "a", 1, GC_CONVERT_FLAGS), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(GCGetCharType(99, "a", GC_CHARTYPE_FLAGS), 0);
  EXPECT_EQ(adGlobStrCharPtr(99, "\\", '\\'), nullptr);
  EXPECT_GE(GCConversionRatio(99, utf8, 0), 1);
}

TEST_F(LocaleTest, MissingLocaleIsReportedAsDefaultedAndStaysUsable) {
  int32_t status = -1;
  {
    ScopedEnv env("LC_ALL", "xx_XX.UTF-8");
    shell = adGlobGetQubLocale(&status);
  }
  EXPECT_EQ(status, ADGLOB_STATUS_DEFAULTED);
  utf8 = adGlobGetUTF8Locale(&status);
  char out[8];
  EXPECT_EQ(GCConvertString(utf8, out, sizeof out, shell, "ok", 2, GC_CONVERT_FLAGS), 3);
}

TEST_F(LocaleTest, ConvertsBetweenTheShellLocaleAndUtf8) {
  enum Direction { ToUtf8, FromUtf8 };
  struct Case {
    const char* locale;
    Direction direction;
    std::string input;
    int32_t target_size;
    int32_t expected;  // bytes written with the terminator, or -1
    std::string output;
  } cases[] = {
      {kUtf8, ToUtf8, "caf\xC3\xA9", 16, 6, "caf\xC3\xA9"},
      {kUtf8, FromUtf8, "caf\xC3\xA9", 16, 6, "caf\xC3\xA9"},
      {kUtf8, ToUtf8, "", 1, 1, ""},
      {kUtf8, ToUtf8, "\xF4\x8F\xBF\xBF", 5, 5, "\xF4\x8F\xBF\xBF"},  // U+10FFFF, exact fit
      {kUtf8, ToUtf8, "a\x80", 16, -1, ""},                       // stray continuation
      {kUtf8, ToUtf8, "caf\xC3", 16, -1, ""},                     // chunk cut mid-character
      {kUtf8, ToUtf8, "\xC0\xAF", 16, -1, ""},                    // overlong '/'
      {kUtf8, ToUtf8, "\xE0\x80\xAF", 16, -1, ""},                // overlong '/'
      {kUtf8, ToUtf8, "\xED\xA0\x80", 16, -1, ""},                // surrogate U+D800
      {kUtf8, ToUtf8, "\xF4\x90\x80\x80", 16, -1, ""},            // above U+10FFFF
      {kUtf8, FromUtf8, "abc", 3, -1, ""},                        // no room for the NUL
      {kUtf8, FromUtf8, "abc", 4, 4, "abc"},
      {"C", ToUtf8, "caf\xC3\xA9", 16, 6, "caf\xC3\xA9"},         // C is taken as UTF-8
      {"C", ToUtf8, "caf\xE9", 16, -1, ""},
      {kLatin1, ToUtf8, "caf\xE9", 16, 6, "caf\xC3\xA9"},
      {kLatin1, FromUtf8, "caf\xC3\xA9", 16, 5, "caf\xE9"},
      {kLatin1, ToUtf8, "\xE9", 2, -1, ""},  // two bytes and the NUL need 3
      {kLatin1, ToUtf8, "\xE9", 3, 3, "\xC3\xA9"},
      {kLatin1, FromUtf8, "caf\xC3", 16, -1, ""},
      {kLatin1, FromUtf8, "\xC3(", 16, -1, ""},
      {kLatin1, FromUtf8, "\xE2\x82\xAC", 16, -1, ""},  // the euro sign is not in Latin-1
      {kGbk, ToUtf8, "\x81\x5C\\", 16, 5, "\xE4\xB9\x97\\"},  // U+4E57, then a backslash
      {kGbk, FromUtf8, "\xE4\xB9\x97\\", 16, 4, "\x81\x5C\\"},
      {kGbk, ToUtf8, "a\x81", 16, -1, ""},
  };
  constexpr int32_t kGuard = 8;  // bytes after the target that must stay untouched
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " input \"" + c.input + "\"");
    if (!open(c.locale)) continue;
    // Exact-size copy of the source: the sanitizer build catches any read past it.
    const std::vector<char> source(c.input.begin(), c.input.end());
    std::vector<char> target(static_cast<std::size_t>(c.target_size + kGuard), '#');
    const auto length = static_cast<int32_t>(source.size());
    const int32_t result =
        c.direction == ToUtf8
            ? GCConvertString(utf8, target.data(), c.target_size, shell, source.data(), length,
                              GC_CONVERT_FLAGS)
            : GCConvertString(shell, target.data(), c.target_size, utf8, source.data(), length,
                              GC_CONVERT_FLAGS);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(std::string(target.data()), c.output);
    EXPECT_EQ(std::string(target.end() - kGuard, target.end()), std::string(kGuard, '#'));
  }
}

TEST_F(LocaleTest, RatioIsTheLargestGrowthOfOneByte) {
  struct Case {
    const char* locale;
    int32_t to_utf8;
  } cases[] = {{kUtf8, 1}, {"C", 1}, {kLatin1, 2}, {kGbk, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    if (!open(c.locale)) continue;
    EXPECT_EQ(GCConversionRatio(shell, utf8, 0), c.to_utf8);
    EXPECT_EQ(GCConversionRatio(utf8, shell, 0), 1);
  }
}

TEST(MeasureRatioTest, MeasuresEverySingleByteCharacter) {
  struct Case {
    const char* codeset;
    bool multibyte;
    int32_t expected;
  } cases[] = {
      {"ASCII", false, 1},
      {"ISO-8859-1", false, 2},
      {"ISO-8859-15", false, 3},  // 0xA4 is the euro sign, three bytes in UTF-8
      {"KOI8-R", false, 3},       // box-drawing characters
      {"SHIFT_JIS", true, 3},     // one-byte half-width katakana, three bytes in UTF-8
  };
  for (const Case& c : cases) {
    iconv_t cd = iconv_open("UTF-8", c.codeset);
    ASSERT_NE(cd, (iconv_t)-1) << c.codeset;
    EXPECT_EQ(tsh::locale::measure_ratio(cd, c.multibyte), c.expected) << c.codeset;
    iconv_close(cd);
  }
}

TEST_F(LocaleTest, ClassifiesWholeCharactersOnly) {
  constexpr int32_t L = GC_CLASS_LETTER, D = GC_CLASS_DIGIT;
  struct Case {
    const char* locale;
    const char* text;
    int32_t expected;
  } cases[] = {
      {kUtf8, "7", D},
      {kUtf8, "a", L},
      {kUtf8, "Z", L},
      {kUtf8, ")", 0},
      {kUtf8, "_", 0},
      {kUtf8, "", 0},
      {kUtf8, "\xC3\xA9", L},      // e acute
      {kUtf8, "\xCE\xB2", L},      // Greek beta
      {kUtf8, "\xE2\x82\xAC", 0},  // euro sign
      // Digits are ASCII 0-9 only; the C library's iswalpha counts other digits as letters.
      {kUtf8, "\xD9\xA3", L},      // Arabic-Indic three
      {kUtf8, "\xC3" "a", 0},      // broken sequence, not the letter after it
      {kUtf8, "\x80", 0},
      {"C", "\xC3\xA9", L},
      // In the C locale ASCII letters are told without C.UTF-8: the bytes around them.
      {"C", "A", L},  {"C", "Z", L},  {"C", "a", L},  {"C", "z", L},
      {"C", "@", 0},  {"C", "[", 0},  {"C", "`", 0},  {"C", "{", 0},
      {"C", "\xE9", 0},
      {kLatin1, "\xE9", L},
      {kLatin1, "7", D},
      {kLatin1, "\xA7", 0},         // section sign
      {kGbk, "\x81\x5C", L},        // CJK ideograph U+4E57
      {kGbk, "\xA8\x43", 0},        // en dash, whose trail byte is 'C'
      {kGbk, "\xA3\xB7", L},        // full-width seven, as the Arabic-Indic three
      {kGbk, "\x81\x37", 0},        // invalid: trail byte below 0x40
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " \"" + c.text + "\"");
    if (!open(c.locale)) continue;
    EXPECT_EQ(GCGetCharType(shell, c.text, GC_CHARTYPE_FLAGS), c.expected);
  }
}

TEST_F(LocaleTest, SearchesSkipBytesInsideMultibyteCharacters) {
  struct Case {
    const char* locale;
    const char* text;
    char character;
    int first;  // offset of the first match, -1 for none
    int last;   // offset of the last match, -1 for none
  } cases[] = {
      {kUtf8, "a\\b\\c", '\\', 1, 3},
      {kUtf8, "abc", '\\', -1, -1},
      {kUtf8, "", ')', -1, -1},
      {kUtf8, "(x)y)", ')', 2, 4},
      {kUtf8, "\xC3\xA9)", ')', 2, 2},
      {kUtf8, "\xC3\\", '\\', 1, 1},   // a broken lead byte does not hide the backslash
      {kUtf8, "\xE2\x82", '\\', -1, -1},
      {kLatin1, "\xE9\\x)", '\\', 1, 1},
      {kGbk, "\x81\x5Cx\\y", '\\', 3, 3},  // 0x81 0x5C is one ideograph
      {kGbk, "\\\x81\x5C", '\\', 0, 0},
      {kGbk, "\x81\x5C", '\\', -1, -1},
      {kGbk, "\xFF\\", '\\', 1, 1},       // invalid byte stepped over as one byte
      {kGbk, "a\x81", '\\', -1, -1},      // lead byte cut by the end of the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " \"" + c.text + "\"");
    if (!open(c.locale)) continue;
    const auto offset = [&](const char* found) {
      return found ? static_cast<int>(found - c.text) : -1;
    };
    EXPECT_EQ(offset(adGlobStrCharPtr(shell, c.text, c.character)), c.first);
    EXPECT_EQ(offset(adGlobStrCharLastPtr(shell, c.text, c.character)), c.last);
  }
}

}  // namespace
