// Cells and numbers of result tables, made byte by byte for speed: a table of a million
// rows formats five million cells.
#include "server/cell_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tsh {

std::size_t put_cell(char* out, std::string_view text, std::uint32_t w, Align align) {
  std::size_t field = w - 1;
  std::size_t used = text.size() < field ? text.size() : field;
  std::size_t pad = field - used;
  out[0] = ' ';
  char* field_start = out + 1;
  // An empty text may have no storage at all: copy only what there is.
  if (align == Align::Left) {
    if (used != 0) std::memcpy(field_start, text.data(), used);
    std::memset(field_start + used, ' ', pad);
  } else {
    std::memset(field_start, ' ', pad);
    if (used != 0) std::memcpy(field_start + pad, text.data(), used);
  }
  return w;
}

void append_cell(std::string& line, std::string_view text, std::uint32_t w, Align align) {
  std::size_t at = line.size();
  line.resize(at + w);
  put_cell(line.data() + at, text, w, align);
}

void append_separator_cell(std::string& line, std::uint32_t w) {
  line += '+';
  line.append(w - 1, '-');
}

std::size_t unsigned_text(std::uint64_t value, char* out) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

std::size_t integer_text(std::int64_t value, char* out) {
  if (value >= 0) return unsigned_text(static_cast<std::uint64_t>(value), out);
  out[0] = '-';
  // The magnitude of the most negative value still fits an unsigned 64-bit number.
  return 1 + unsigned_text(0 - static_cast<std::uint64_t>(value), out + 1);
}

namespace {

// `value` rounded to a whole number in the current rounding mode, as nearbyint does, for
// |value| < 2^53. Adding 2^52 leaves no bits below the units, so the addition itself
// rounds in the current mode; taking 2^52 away again is exact. Written out because
// nearbyint is a call into the maths library, which the shell otherwise never loads.
double round_to_whole(double value) {
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52: from here on, doubles are whole
  if (!(std::fabs(value) < kNoFraction)) return value;
  return value >= 0 ? (value + kNoFraction) - kNoFraction : (value - kNoFraction) + kNoFraction;
}

}  // namespace

std::size_t whole_number_text(double value, char* out) {
  // Below 2^53 every double rounds to an exact integer the way printf rounds (the current
  // rounding mode, halves to even); larger, infinite and NaN values take printf itself.
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  if (std::fabs(value) < kExactLimit) {
    double whole = round_to_whole(value);
    if (whole == 0 && std::signbit(value)) {
      std::memcpy(out, "-0", 2);
      return 2;
    }
    return integer_text(static_cast<std::int64_t>(whole), out);
  }
  int n = std::snprintf(out, kNumberTextMax, "%.0f", value);
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < kNumberTextMax ? static_cast<std::size_t>(n)
                                                      : kNumberTextMax - 1;
}

}  // namespace tsh
