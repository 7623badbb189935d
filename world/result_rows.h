// The result rows of a statement, kept compact: every cell is a tag byte followed by its
// value in as few bytes as it needs, row after row in fixed-size blocks, so that a world
// of a million rows costs about what its text does.
#ifndef TSH_WORLD_RESULT_ROWS_H
#define TSH_WORLD_RESULT_ROWS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qubsim {

// One value of a result row.
struct Cell {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;  // the string, or a floating number as written

  bool operator==(const Cell&) const = default;
};
using Row = std::vector<Cell>;

// Cells as the reader makes them from JSON values: a whole number that is not negative
// is unsigned, a floating number keeps its text.
Cell null_cell();
Cell bool_cell(bool value);
Cell integer_cell(std::int64_t value);
Cell unsigned_cell(std::uint64_t value);
// Its text is the shortest that reads back as the same double, with ".0" added when that
// would read as a whole number ("12.0", "1e+300", "-0.0"); NaN and the infinities, which
// JSON cannot hold, get "nan" and "inf" or "-inf".
Cell floating_cell(double value);
Cell text_cell(std::string text);

// The rows of a result, each decoded on demand.
class Rows {
 public:
  Rows() = default;
  Rows(std::initializer_list<Row> rows) {
    for (const Row& row : rows) push_back(row);
  }

  // Appends a row.
  void push_back(const Row& row);

  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  // Row n, decoded.
  Row operator[](std::size_t n) const;
  // Cell `column` of row n, decoded; null beyond the row's end.
  Cell cell(std::size_t n, std::size_t column) const;

  // The same rows with the same cells, compared as stored (a NaN equals itself).
  bool operator==(const Rows& other) const;

 private:
  // Bytes of row n, from its first cell to the end of its last.
  const unsigned char* row_begin(std::size_t n, const unsigned char** end) const;

  std::vector<std::string> blocks_;    // encoded cells; a row never spans two blocks
  std::vector<std::uint64_t> starts_;  // each row's block (high 32 bits) and offset in it
};

}  // namespace qubsim

#endif
