// The cell formatter against printf itself: every width and text gives exactly the bytes
// of " %-W.Ws" / " %W.Ws", and numbers exactly those of "%.0f".
#include "server/cell_format.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace tsh {
namespace {

// Builds the reference cell with printf itself. For w = 8 and Left the format becomes " %-7.7s",
// since %% writes a literal percent sign.
std::string printf_cell(const std::string& text, std::uint32_t w, Align align) {
  char format[32];
  std::snprintf(format, sizeof format, align == Align::Left ? " %%-%u.%us" : " %%%u.%us", w - 1,
                w - 1);
  // One byte more than the cell, for snprintf's terminator, which the resize then drops.
  std::string out(w + 1, '\0');
  std::snprintf(out.data(), out.size(), format, text.c_str());
  out.resize(w);
  return out;
}

TEST(CellFormat, CellsAreThoseOfPrintfAtEveryWidth) {
  // Lengths straddle the field widths w-1 tested below. At w = 8 the 7-byte text just fits and the
  // 8-byte one loses a byte. At w = 20 and 21 the 19- and 20-byte texts fit exactly. The 300-byte
  // text is cut at every width up to 129 and padded at 1000.
  const std::string texts[] = {"",
                               "a",
                               "Name",
                               "TRUE",
                               "FALSE",
                               "1234567",
                               "12345678",
                               "exactly nineteen ch",
                               "twenty characters!!!",
                               "a 25-character long name!",
                               std::string(300, 'x')};
  // w = 1 leaves a field of zero bytes, so the cell is the lone blank whatever the text.
  for (std::uint32_t w : {1u, 2u, 8u, 9u, 19u, 20u, 21u, 30u, 128u, 129u, 1000u}) {
    for (const std::string& text : texts) {
      for (Align align : {Align::Left, Align::Right}) {
        std::string line;
        append_cell(line, text, w, align);
        EXPECT_EQ(line, printf_cell(text, w, align)) << "w=" << w << " text=" << text;
      }
    }
  }
}

TEST(CellFormat, SeparatorIsAPlusThenDashes) {
  for (std::uint32_t w : {8u, 20u, 31u}) {
    std::string line;
    append_separator_cell(line, w);
    EXPECT_EQ(line, "+" + std::string(w - 1, '-'));
  }
}

// Relies on snprintf's terminator, whereas whole_number_text writes none and returns the length
// that our_number uses instead.
std::string printf_number(double value) {
  char out[kNumberTextMax];
  std::snprintf(out, sizeof out, "%.0f", value);
  return out;
}

std::string our_number(double value) {
  char out[kNumberTextMax];
  return std::string(out, whole_number_text(value, out));
}

TEST(CellFormat, WholeNumbersAreThoseOfPrintf) {
  // Under round-to-nearest, the halves test rounding to even: 0.5 gives 0, and 1.5 and 2.5 give 2.
  // -0.0 and -0.4 check the kept minus sign of "-0". 4503599627370495.5 is a value just under 2^52
  // that still has a fraction. The values at and past 2^53, the infinities and NaN take the
  // snprintf branch.
  const double edges[] = {0.0,
                          -0.0,
                          0.4,
                          -0.4,
                          0.5,
                          -0.5,
                          1.5,
                          2.5,
                          3.7,
                          -3.7,
                          499.5,
                          500.5,
                          17636.142857142859,
                          1e15 + 0.5,
                          4503599627370495.5,
                          9007199254740991.0,
                          9007199254740992.0,
                          -9007199254740993.0,
                          1e19,
                          1e308,
                          -DBL_MAX,
                          DBL_MIN,
                          -DBL_MIN,
                          INFINITY,
                          -INFINITY,
                          NAN};
  // printf follows the current rounding mode, and so must the whole numbers.
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (double value : edges) EXPECT_EQ(our_number(value), printf_number(value)) << value;
  }
  // Restores the default mode, so the random values and any later test are rounded to nearest.
  std::fesetround(FE_TONEAREST);
  // A fixed seed makes the 20000 values the same on every run. Magnitudes span 10^-20 to 10^20,
  // and signs alternate.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> scale(-20, 20);
  for (int i = 0; i < 20000; ++i) {
    double value = std::pow(10.0, scale(random)) * (i % 2 ? -1 : 1);
    // ASSERT stops at the first mismatch instead of reporting thousands.
    ASSERT_EQ(our_number(value), printf_number(value)) << value;
  }
}

TEST(CellFormat, IntegersInDecimal) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {-1, "-1"}, {65535, "65535"}, {INT64_MIN, "-9223372036854775808"}};
  for (auto [value, expected] : cases) {
    char out[24];
    EXPECT_EQ(std::string(out, integer_text(value, out)), expected);
  }
}

}  // namespace
}  // namespace tsh
