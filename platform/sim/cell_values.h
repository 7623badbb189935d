// A result cell as each column type needs it: a truth value, a double, a text, or an
// integer of a legacy width, converted without undefined behaviour (out-of-range numbers
// are clamped, fractions cut toward zero).
#ifndef TSH_PLATFORM_SIM_CELL_VALUES_H
#define TSH_PLATFORM_SIM_CELL_VALUES_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "world/world.h"

namespace qubsim {

// True for true and for numbers other than 0.
bool cell_truth(const Cell& cell);

// The number (true is 1); 0 for text and null.
double cell_number(const Cell& cell);

// The text; numbers as written in the world, booleans as "true"/"false".
std::string cell_text(const Cell& cell);

// The number as an integer of type T, clamped to T's range.
template <typename T>
T cell_integer(const Cell& cell) {
  constexpr T kLow = std::numeric_limits<T>::min();
  constexpr T kHigh = std::numeric_limits<T>::max();
  switch (cell.kind) {
    case Cell::Kind::boolean:
      return cell.boolean ? T{1} : T{0};
    case Cell::Kind::integer:
      if (cell.integer < static_cast<std::int64_t>(kLow)) return kLow;
      if (cell.integer > 0 &&
          static_cast<std::uint64_t>(cell.integer) > static_cast<std::uint64_t>(kHigh)) {
        return kHigh;
      }
      return static_cast<T>(cell.integer);
    case Cell::Kind::unsigned_integer:
      return cell.unsigned_integer > static_cast<std::uint64_t>(kHigh)
                 ? kHigh
                 : static_cast<T>(cell.unsigned_integer);
    case Cell::Kind::floating: {
      double value = std::trunc(cell.floating);
      if (std::isnan(value)) return T{0};
      if (value <= static_cast<double>(kLow)) return kLow;
      if (value >= static_cast<double>(kHigh)) return kHigh;
      return static_cast<T>(value);
    }
    default:
      return T{0};
  }
}

// Storage of one value handed to the current library's format callback.
struct CurrentValue {
  unsigned char truth = 0;
  double number = 0;
  std::string text;
};

// The value address the format callback gets for a cell of a current column type: one
// byte 1/0 for type 1, a double for type 2, a text for type 3, and for other codes a text,
// double or byte as the cell is; null for a null cell.
const void* current_value(const Cell& cell, std::int32_t type, CurrentValue& storage);

// Storage of one value of a legacy row, kept by the library until the next row.
struct LegacyValue {
  std::int32_t int32 = 0;
  std::uint32_t uint32 = 0;
  std::int16_t int16 = 0;
  std::uint16_t uint16 = 0;
  double number = 0;
  std::string text;
  char* text_pointer = nullptr;  // the value of a text type: a pointer to `text`
};

// The entry of the legacy value array for a cell: the address of the value in the
// type's C form, a char* to the text being the value of type 6 and any other code
// beyond 0-7; null for a null cell.
void* legacy_value(const Cell& cell, std::int32_t type, LegacyValue& storage);

}  // namespace qubsim

#endif
