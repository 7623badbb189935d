// Conversions of result cells for the column types of both libraries.
#include "platform/sim/cell_values.h"

namespace qubsim {

// Only boolean and numeric cells can be true; a string cell is false whatever its text, and so are
// null and any other kind. A NaN floating cell counts as true, since NaN compares unequal to 0.
bool cell_truth(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::boolean:
      return cell.boolean;
    case Cell::Kind::integer:
      return cell.integer != 0;
    case Cell::Kind::unsigned_integer:
      return cell.unsigned_integer != 0;
    case Cell::Kind::floating:
      return cell.floating != 0;
    default:
      return false;
  }
}

// An integer beyond 2^53 in magnitude may lose precision in the double, for example 2^53 + 1
// becomes 2^53.
double cell_number(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::boolean:
      return cell.boolean ? 1.0 : 0.0;
    case Cell::Kind::integer:
      return static_cast<double>(cell.integer);
    case Cell::Kind::unsigned_integer:
      return static_cast<double>(cell.unsigned_integer);
    case Cell::Kind::floating:
      return cell.floating;
    default:
      return 0.0;
  }
}

// A floating cell returns its stored text rather than a reformatted double, so it keeps the form
// it was written in.
std::string cell_text(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::boolean:
      return cell.boolean ? "true" : "false";
    case Cell::Kind::integer:
      return std::to_string(cell.integer);
    case Cell::Kind::unsigned_integer:
      return std::to_string(cell.unsigned_integer);
    case Cell::Kind::floating:
    case Cell::Kind::string:
      return cell.text;
    default:
      return std::string();
  }
}

// The requested type decides first; only for other codes does the cell's kind choose. For example,
// kTypeBool on a string cell gives 0. The returned address points into `storage`, so it lasts only
// until `storage` is next written or destroyed.
const void* current_value(const Cell& cell, std::int32_t type, CurrentValue& storage) {
  if (cell.kind == Cell::Kind::null) return nullptr;
  // A cell cannot be both boolean and string, so for codes other than the three named types at
  // most one of these kind-based branches applies.
  bool as_truth = type == kTypeBool ||
                  (type != kTypeDouble && type != kTypeText && cell.kind == Cell::Kind::boolean);
  bool as_text = type == kTypeText ||
                 (type != kTypeBool && type != kTypeDouble && cell.kind == Cell::Kind::string);
  if (as_truth) {
    storage.truth = cell_truth(cell) ? 1 : 0;
    return &storage.truth;
  }
  if (as_text) {
    storage.text = cell_text(cell);
    return storage.text.c_str();
  }
  storage.number = cell_number(cell);
  return &storage.number;
}

// Codes 0 and 1 share the int32 slot, and 5 and 7 share the double. Integer codes clamp through
// cell_integer, so a floating 3.9 with code 3 gives int16 3, and 1e9 gives 32767.
void* legacy_value(const Cell& cell, std::int32_t type, LegacyValue& storage) {
  if (cell.kind == Cell::Kind::null) return nullptr;
  switch (type) {
    case 0:
    case 1:
      storage.int32 = cell_integer<std::int32_t>(cell);
      return &storage.int32;
    case 2:
      storage.uint32 = cell_integer<std::uint32_t>(cell);
      return &storage.uint32;
    case 3:
      storage.int16 = cell_integer<std::int16_t>(cell);
      return &storage.int16;
    case 4:
      storage.uint16 = cell_integer<std::uint16_t>(cell);
      return &storage.uint16;
    case 5:
    case 7:
      storage.number = cell_number(cell);
      return &storage.number;
    default:
      storage.text = cell_text(cell);
      // The pointer is taken after `text` is assigned, because that assignment may reallocate the
      // buffer.
      storage.text_pointer = storage.text.data();
      return &storage.text_pointer;
  }
}

}  // namespace qubsim
