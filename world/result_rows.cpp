// Encoding of result rows. A cell is one tag byte, then: nothing for null and the two
// booleans; a variable-length number (seven bits a byte, low bits first) for integers,
// negative ones zigzag-folded; the double's bytes and the text as written for a floating
// number; the length and the bytes for a string.
#include "world/result_rows.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace qubsim {
namespace {

// Rows are appended to blocks of this size; a longer row gets a block of its own.
constexpr std::size_t kBlockSize = 64 * 1024;

// The tag is the first byte of every encoded cell; a boolean's value is carried by the tag itself,
// so kFalse and kTrue are followed by no further bytes.
enum Tag : unsigned char { kNull, kFalse, kTrue, kInteger, kUnsigned, kFloating, kString };

// Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 becomes
// 0xAC 0x02, a value below 128 takes one byte and the largest uint64 takes ten.
void put_number(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads back put_number's bytes up to and including the first one whose high bit is clear, leaving
// `at` just past it; decode and skip rely on this to walk from one cell to the next.
std::uint64_t get_number(const unsigned char*& at) {
  std::uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    unsigned char byte = *at++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

void put_text(std::string& out, const std::string& text) {
  put_number(out, text.size());
  out += text;
}

std::string get_text(const unsigned char*& at) {
  std::size_t size = get_number(at);
  std::string text(reinterpret_cast<const char*>(at), size);
  at += size;
  return text;
}

void encode(std::string& out, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::null:
      out.push_back(static_cast<char>(kNull));
      break;
    case Cell::Kind::boolean:
      out.push_back(static_cast<char>(cell.boolean ? kTrue : kFalse));
      break;
    case Cell::Kind::integer: {
      out.push_back(static_cast<char>(kInteger));
      auto bits = static_cast<std::uint64_t>(cell.integer);
      // Zigzag folding: shifting left and, for negatives, flipping every bit maps 0, -1, 1, -64,
      // 64 to 0, 1, 2, 127, 128, so small magnitudes of either sign stay one byte.
      put_number(out, (bits << 1) ^ (cell.integer < 0 ? ~std::uint64_t{0} : 0));
      break;
    }
    case Cell::Kind::unsigned_integer:
      out.push_back(static_cast<char>(kUnsigned));
      put_number(out, cell.unsigned_integer);
      break;
    case Cell::Kind::floating: {
      out.push_back(static_cast<char>(kFloating));
      char bytes[sizeof(double)];
      std::memcpy(bytes, &cell.floating, sizeof bytes);
      out.append(bytes, sizeof bytes);
      // Both the double's raw bytes and its text are stored, so a cell reads back with exactly the
      // text it came with ("2.50" stays "2.50").
      put_text(out, cell.text);
      break;
    }
    case Cell::Kind::string:
      out.push_back(static_cast<char>(kString));
      put_text(out, cell.text);
      break;
  }
}

Cell decode(const unsigned char*& at) {
  Cell cell;
  // The tag is consumed first; kNull and any unknown tag reach the default branch and leave the
  // default-constructed null cell.
  switch (*at++) {
    case kFalse:
    case kTrue:
      cell.kind = Cell::Kind::boolean;
      // at[-1] is the tag byte just consumed.
      cell.boolean = at[-1] == kTrue;
      break;
    case kInteger: {
      std::uint64_t folded = get_number(at);
      cell.kind = Cell::Kind::integer;
      // Undoes the zigzag: 0 - (folded & 1) is all ones for odd values, so 127 gives 63 ^ ~0 = -64
      // and 128 gives 64.
      cell.integer = static_cast<std::int64_t>((folded >> 1) ^ (0 - (folded & 1)));
      break;
    }
    case kUnsigned:
      cell.kind = Cell::Kind::unsigned_integer;
      cell.unsigned_integer = get_number(at);
      break;
    case kFloating:
      cell.kind = Cell::Kind::floating;
      std::memcpy(&cell.floating, at, sizeof(double));
      at += sizeof(double);
      cell.text = get_text(at);
      break;
    case kString:
      cell.kind = Cell::Kind::string;
      cell.text = get_text(at);
      break;
    default:
      break;
  }
  return cell;
}

// Moves past one encoded cell without building it.
void skip(const unsigned char*& at) {
  // Advances over exactly the bytes decode would read; null and the booleans have only their tag
  // byte.
  switch (*at++) {
    case kInteger:
    case kUnsigned:
      get_number(at);
      break;
    case kFloating:
      at += sizeof(double);
      // get_number moves past the length; adding the length then skips the text bytes.
      at += get_number(at);
      break;
    case kString:
      at += get_number(at);
      break;
    default:
      break;
  }
}

}  // namespace

void Rows::push_back(const Row& row) {
  std::string encoded;
  for (const Cell& cell : row) encode(encoded, cell);
  // A new block opens when the row would not fit in the last block's capacity, so each row lies
  // whole in one block and appending never reallocates a block.
  if (blocks_.empty() || blocks_.back().size() + encoded.size() > blocks_.back().capacity()) {
    blocks_.emplace_back();
    // A row longer than kBlockSize gets a block reserved to its own size; the next row will not
    // fit beside it and opens a fresh block.
    blocks_.back().reserve(encoded.size() > kBlockSize ? encoded.size() : kBlockSize);
  }
  std::string& block = blocks_.back();
  // Block number in the high 32 bits, offset in the low 32: a row at offset 40 of block 1 is
  // stored as (1 << 32) | 40.
  starts_.push_back(static_cast<std::uint64_t>(blocks_.size() - 1) << 32 | block.size());
  block += encoded;
}

const unsigned char* Rows::row_begin(std::size_t n, const unsigned char** end) const {
  std::uint64_t start = starts_[n];
  const std::string& block = blocks_[start >> 32];
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  // A row ends where the next one starts when that one is in the same block; otherwise, and for
  // the last row, at the end of its block. An empty row gives begin == end.
  bool next_here = n + 1 < starts_.size() && (starts_[n + 1] >> 32) == (start >> 32);
  *end = data + (next_here ? (starts_[n + 1] & 0xFFFFFFFF) : block.size());
  return data + (start & 0xFFFFFFFF);
}

bool Rows::operator==(const Rows& other) const {
  if (size() != other.size()) return false;
  for (std::size_t n = 0; n < size(); ++n) {
    const unsigned char* end = nullptr;
    const unsigned char* other_end = nullptr;
    // The byte comparison makes two floating cells equal only when the double's bits and the text
    // both match, so 0.0 and -0.0 differ.
    const unsigned char* begin = row_begin(n, &end);
    const unsigned char* other_begin = other.row_begin(n, &other_end);
    // The encoding of a row is a function of its cells.
    if (end - begin != other_end - other_begin ||
        std::memcmp(begin, other_begin, static_cast<std::size_t>(end - begin)) != 0) {
      return false;
    }
  }
  return true;
}

Row Rows::operator[](std::size_t n) const {
  const unsigned char* end = nullptr;
  // Cells are decoded until the row's end, so a row's cell count comes only from where its bytes
  // stop; no count is stored.
  const unsigned char* at = row_begin(n, &end);
  Row row;
  while (at < end) row.push_back(decode(at));
  return row;
}

Cell Rows::cell(std::size_t n, std::size_t column) const {
  const unsigned char* end = nullptr;
  const unsigned char* at = row_begin(n, &end);
  // Cells before `column` are skipped without building their strings; if the row runs out first,
  // `at` reaches `end` and a null Cell is returned.
  for (std::size_t i = 0; i < column && at < end; ++i) skip(at);
  return at < end ? decode(at) : Cell{};
}

Cell null_cell() { return Cell{}; }

Cell bool_cell(bool value) {
  Cell cell;
  cell.kind = Cell::Kind::boolean;
  cell.boolean = value;
  return cell;
}

Cell integer_cell(std::int64_t value) {
  // A non-negative value becomes an unsigned cell, so integer cells made here only ever hold
  // negative numbers.
  if (value >= 0) return unsigned_cell(static_cast<std::uint64_t>(value));
  Cell cell;
  cell.kind = Cell::Kind::integer;
  cell.integer = value;
  return cell;
}

Cell unsigned_cell(std::uint64_t value) {
  Cell cell;
  cell.kind = Cell::Kind::unsigned_integer;
  cell.unsigned_integer = value;
  return cell;
}

Cell floating_cell(double value) {
  Cell cell;
  cell.kind = Cell::Kind::floating;
  cell.floating = value;
  if (std::isnan(value)) {
    cell.text = "nan";
  } else if (std::isinf(value)) {
    cell.text = value < 0 ? "-inf" : "inf";
  } else {
    char digits[64];
    // std::to_chars with no format gives the shortest text that reads back as the same double, and
    // 64 bytes hold any such text; -0.0 comes out as "-0".
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    cell.text.assign(digits, error == std::errc{} ? end : digits);
    // Looking for either '.' or 'e' leaves exponent forms as they are, while "-0" and "12" get
    // ".0".
    if (cell.text.find_first_of(".e") == std::string::npos) cell.text += ".0";
  }
  return cell;
}

Cell text_cell(std::string text) {
  Cell cell;
  cell.kind = Cell::Kind::string;
  cell.text = std::move(text);
  return cell;
}

}  // namespace qubsim
