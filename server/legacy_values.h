// How the legacy statement library lays out one value of a record, by its type code: the
// printers read values this way, and so does the recording of a run.
#pragma once

#include <cstdint>

namespace tsh {

// The value of a legacy integer type (0 and 1 signed 32 bits, 2 unsigned 32 bits, 3
// signed 16 bits, 4 unsigned 16 bits), widened into `number`; false for other types.
inline bool legacy_integer(std::int32_t type, const void* value, std::int64_t& number) {
  switch (type) {
    case 0:
    case 1:
      number = *static_cast<const std::int32_t*>(value);
      return true;
    case 2:
      number = *static_cast<const std::uint32_t*>(value);
      return true;
    case 3:
      number = *static_cast<const std::int16_t*>(value);
      return true;
    case 4:
      number = *static_cast<const std::uint16_t*>(value);
      return true;
    default:
      return false;
  }
}

// True for the legacy number types (5 and 7, doubles).
inline bool legacy_double(std::int32_t type) { return type == 5 || type == 7; }

// The text of a legacy text value (6, and every other code): `value` points at a pointer
// to the text; a null text is null.
inline const char* legacy_text(const void* value) {
  return *static_cast<const char* const*>(value);
}

}  // namespace tsh
