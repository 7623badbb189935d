// Tests of the compact result rows: every kind of cell, at the edges of its range, comes
// back as it went in, whole rows and single cells, across block boundaries.
#include "world/result_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using qubsim::Cell;
using qubsim::Row;
using qubsim::Rows;

Cell make(Cell::Kind kind) {
  Cell cell;
  cell.kind = kind;
  return cell;
}
Cell boolean(bool value) {
  Cell cell = make(Cell::Kind::boolean);
  cell.boolean = value;
  return cell;
}
Cell integer(std::int64_t value) {
  Cell cell = make(Cell::Kind::integer);
  cell.integer = value;
  return cell;
}
Cell natural(std::uint64_t value) {
  Cell cell = make(Cell::Kind::unsigned_integer);
  cell.unsigned_integer = value;
  return cell;
}
Cell floating(double value, const std::string& written) {
  Cell cell = make(Cell::Kind::floating);
  cell.floating = value;
  cell.text = written;
  return cell;
}
Cell text(const std::string& value) {
  Cell cell = make(Cell::Kind::string);
  cell.text = value;
  return cell;
}

// Checks field by field so a failure names the field that differs; EXPECT_EQ on doubles counts
// -0.0 and 0.0 as equal, so the sign of zero is checked only through the text.
void expect_same(const Cell& got, const Cell& want, const std::string& where) {
  EXPECT_EQ(got.kind, want.kind) << where;
  EXPECT_EQ(got.boolean, want.boolean) << where;
  EXPECT_EQ(got.integer, want.integer) << where;
  EXPECT_EQ(got.unsigned_integer, want.unsigned_integer) << where;
  EXPECT_EQ(got.floating, want.floating) << where;
  EXPECT_EQ(got.text, want.text) << where;
}

TEST(ResultRowsTest, EveryCellComesBackAsItWentIn) {
  // The integers 63 and -64 fold to 126 and 127, one byte each, and 64 to 128, the first two-byte
  // value; 127 and 128 are the same edge for unsigned. The 200000-byte string is larger than a
  // block, so it gets a block of its own and the row after it starts a new one; the empty row has
  // no bytes at all.
  const Row rows[] = {
      {make(Cell::Kind::null), boolean(true), boolean(false)},
      {integer(0), integer(-1), integer(63), integer(-64), integer(64),
       integer(std::numeric_limits<std::int64_t>::min()),
       integer(std::numeric_limits<std::int64_t>::max())},
      {natural(0), natural(127), natural(128), natural(std::numeric_limits<std::uint64_t>::max())},
      {floating(-0.0, "-0.0"), floating(1e308, "1e308"), floating(2.5, "2.50"), text("")},
      {},
      {text(std::string(200000, 'x')), text("\xE9t\xE9\n\"")},
      {text("after the long row"), make(Cell::Kind::null)},
  };
  Rows stored;
  for (const Row& row : rows) stored.push_back(row);
  ASSERT_EQ(stored.size(), std::size(rows));
  for (std::size_t n = 0; n < std::size(rows); ++n) {
    // Every cell is checked twice: decoded with its whole row, and on its own through cell(),
    // which skips the cells before it.
    Row got = stored[n];
    ASSERT_EQ(got.size(), rows[n].size()) << "row " << n;
    for (std::size_t j = 0; j < got.size(); ++j) {
      std::string where = "row " + std::to_string(n) + " cell " + std::to_string(j);
      expect_same(got[j], rows[n][j], where);
      expect_same(stored.cell(n, j), rows[n][j], where + " alone");
    }
    // Asking for one column past the row's end must give a default, null Cell.
    expect_same(stored.cell(n, rows[n].size()), Cell{}, "beyond row " + std::to_string(n));
  }
}

// Enough rows to fill many blocks: each row keeps its own cells where blocks change.
TEST(ResultRowsTest, ManyRowsKeepTheirBoundaries) {
  Rows stored;
  const std::size_t count = 50000;
  for (std::size_t i = 0; i < count; ++i) {
    // Rows of zero to three cells, each cell up to eight bytes, so 50000 rows fill several 64 KiB
    // blocks and block changes fall between rows of differing lengths.
    stored.push_back(Row(i % 4, text("v" + std::to_string(i))));
  }
  ASSERT_EQ(stored.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    Row got = stored[i];
    // A row's cell count comes only from where its bytes end, so a misplaced boundary shows up
    // here as a wrong count.
    ASSERT_EQ(got.size(), i % 4) << "row " << i;
    for (const Cell& cell : got) ASSERT_EQ(cell.text, "v" + std::to_string(i)) << "row " << i;
  }
}

}  // namespace
