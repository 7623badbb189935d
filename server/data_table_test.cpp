// Data formats of result tables: escaping in each format, null and empty texts, and
// numbers that always read back as the same double.
#include "server/data_table.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tsh {
namespace {

DataCell text(std::string_view value) {
  DataCell cell;
  cell.kind = DataCell::Kind::Text;
  cell.text = value;
  return cell;
}

DataCell number(double value) {
  DataCell cell;
  cell.kind = DataCell::Kind::Number;
  cell.number = value;
  return cell;
}

// Builds a fresh writer with one column named "c" for each call, so no state carries between cases
// and every JSON line has the form {"c":...}.
std::string row_of(TableFormat format, const DataCell& cell) {
  DataTableWriter writer(format, {"c"});
  std::string out;
  writer.append_row(out, &cell);
  return out;
}

TEST(DataTableTest, FieldsInEachFormat) {
  struct Case {
    DataCell cell;
    const char* csv;
    const char* tsv;
    const char* json;
  };
  DataCell yes;
  yes.kind = DataCell::Kind::Boolean;
  yes.boolean = true;
  // The smallest 32-bit integer, held in the 64-bit field, must come out whole in every format.
  DataCell integer;
  integer.kind = DataCell::Kind::Integer;
  integer.integer = -2147483648;
  const Case cases[] = {
      {text("plain"), "plain\r\n", "plain\n", "{\"c\":\"plain\"}\n"},
      {text("a,b"), "\"a,b\"\r\n", "a,b\n", "{\"c\":\"a,b\"}\n"},
      {text("say \"hi\""), "\"say \"\"hi\"\"\"\r\n", "say \"hi\"\n", "{\"c\":\"say \\\"hi\\\"\"}\n"},
      {text("two\nlines\r"), "\"two\nlines\r\"\r\n", "two\\nlines\\r\n",
       "{\"c\":\"two\\nlines\\r\"}\n"},
      {text("tab\there\\"), "tab\there\\\r\n", "tab\\there\\\\\n", "{\"c\":\"tab\\there\\\\\"}\n"},
      {text(std::string_view("\x01\x7f", 2)), "\x01\x7f\r\n", "\x01\x7f\n",
       "{\"c\":\"\\u0001\\u007f\"}\n"},
      {text(""), "\"\"\r\n", "\n", "{\"c\":\"\"}\n"},
      {DataCell{}, "\r\n", "\\N\n", "{\"c\":null}\n"},
      {yes, "true\r\n", "true\n", "{\"c\":true}\n"},
      {integer, "-2147483648\r\n", "-2147483648\n", "{\"c\":-2147483648}\n"},
      {number(1e308), "1e+308\r\n", "1e+308\n", "{\"c\":1e+308}\n"},
      {number(std::numeric_limits<double>::infinity()), "inf\r\n", "inf\n", "{\"c\":null}\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_of(TableFormat::Csv, c.cell), c.csv);
    EXPECT_EQ(row_of(TableFormat::Tsv, c.cell), c.tsv);
    EXPECT_EQ(row_of(TableFormat::Json, c.cell), c.json);
  }
}

TEST(DataTableTest, NumbersArePlainWhenShortAndAlwaysReadBack) {
  struct Case {
    double value;
    const char* text;
  };
  // The text is the shortest that reads back. For example, 17636.142857142859 needs only 16
  // significant digits. Very small and very large values switch to an exponent of at least two
  // digits (1e-07), while 0.000001 stays plain and -0 keeps its sign.
  const Case cases[] = {
      {123456, "123456"},  {499.5, "499.5"},   {-2.25, "-2.25"}, {0.1, "0.1"},
      {0.000001, "0.000001"}, {-0.0, "-0"},    {0, "0"},         {9007199254740991.0, "9007199254740991"},
      {17636.142857142859, "17636.14285714286"}, {1e-7, "1e-07"}, {1e300, "1e+300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_of(TableFormat::Tsv, number(c.value)), std::string(c.text) + "\n") << c.value;
  }
  // A fixed seed makes any failing value reproducible.
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int> digits(0, 9);
  for (int i = 0; i < 20000; ++i) {
    // Values of every kind: whole, with a few decimals, and arbitrary bit patterns.
    double value = i % 3 == 0   ? static_cast<double>(random() % 100000000) / 1000
                   : i % 3 == 1 ? static_cast<double>(random() % 1000000) / 7
                                : std::bit_cast<double>(random());
    // NaN never compares equal and infinity is written as "inf", so only finite values are checked
    // for exact read-back.
    if (!std::isfinite(value)) continue;
    std::string out = row_of(TableFormat::Tsv, number(value));
    // Drops the TSV line end before parsing.
    out.pop_back();
    // strtod must give back the identical double, not just a close one.
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), value) << out;
  }
}

DataCell integer_cell(std::int64_t value) {
  DataCell cell;
  cell.kind = DataCell::Kind::Integer;
  cell.integer = value;
  return cell;
}

// One row of the cells 1, 2, ... under `names`: the CSV header and the JSON line.
std::pair<std::string, std::string> header_and_json_row(const std::vector<std::string>& names) {
  std::vector<DataCell> cells;
  // Values 1, 2, ... show which column each JSON key came from.
  for (std::size_t j = 0; j < names.size(); ++j) cells.push_back(integer_cell(int(j) + 1));
  std::string header;
  // The CSV header keeps the names as given, so repeated names appear only in JSON as renamed
  // keys.
  DataTableWriter(TableFormat::Csv, names).append_header(header);
  std::string row;
  DataTableWriter(TableFormat::Json, names).append_row(row, cells.data());
  return {header, row};
}

TEST(DataTableTest, RepeatedNamesGetUniqueJsonKeysAndKeepTheirHeaders) {
  struct Case {
    std::vector<std::string> names;
    const char* csv_header;
    const char* json;
  };
  // For {"a","a","a_2"}, the second "a" becomes a_2. The third column's own name a_2 is then
  // taken, so it becomes a_2_2. For {"a","a_2","a"}, the third "a" skips a_2 and gets a_3.
  const Case cases[] = {
      {{"a", "b"}, "a,b\r\n", "{\"a\":1,\"b\":2}\n"},
      {{"a,b", "a,b"}, "\"a,b\",\"a,b\"\r\n", "{\"a,b\":1,\"a,b_2\":2}\n"},
      {{"a", "a", "a"}, "a,a,a\r\n", "{\"a\":1,\"a_2\":2,\"a_3\":3}\n"},
      {{"a", "b", "a", "b", "a"}, "a,b,a,b,a\r\n",
       "{\"a\":1,\"b\":2,\"a_2\":3,\"b_2\":4,\"a_3\":5}\n"},
      // A suffix another column already has as its name is skipped, and the other way round.
      {{"a", "a_2", "a"}, "a,a_2,a\r\n", "{\"a\":1,\"a_2\":2,\"a_3\":3}\n"},
      {{"a", "a", "a_2"}, "a,a,a_2\r\n", "{\"a\":1,\"a_2\":2,\"a_2_2\":3}\n"},
      {{"a_2", "a", "a", "a"}, "a_2,a,a,a\r\n", "{\"a_2\":1,\"a\":2,\"a_3\":3,\"a_4\":4}\n"},
      {{"", "", ""}, ",,\r\n", "{\"\":1,\"_2\":2,\"_3\":3}\n"},
      {{"_2", "", ""}, "_2,,\r\n", "{\"_2\":1,\"\":2,\"_3\":3}\n"},
      // Names differ by their bytes: case counts.
      {{"A", "a"}, "A,a\r\n", "{\"A\":1,\"a\":2}\n"},
      // Names are compared as JSON readers see them: two bytes that are no character
      // are both U+FFFD.
      {{"\xFE", "\xFF"}, "\xFE,\xFF\r\n", "{\"\xEF\xBF\xBD\":1,\"\xEF\xBF\xBD_2\":2}\n"},
  };
  for (const Case& c : cases) {
    // Prints the names of the case with any failure in the loop.
    SCOPED_TRACE(::testing::PrintToString(c.names));
    auto [header, row] = header_and_json_row(c.names);
    EXPECT_EQ(header, c.csv_header);
    EXPECT_EQ(row, c.json);
  }
}

TEST(DataTableTest, HeadersAndUnknownNames) {
  // Header names are quoted by the same rules as CSV fields.
  DataTableWriter csv(TableFormat::Csv, {"a", "b,c"});
  std::string out;
  csv.append_header(out);
  EXPECT_EQ(out, "a,\"b,c\"\r\n");
  DataTableWriter json(TableFormat::Json, {"a"});
  out.clear();
  json.append_header(out);
  // JSON lines carry their keys in every row, so no header is written.
  EXPECT_EQ(out, "");
  // Starts from a different format so that a true result is seen to set `format`.
  TableFormat format = TableFormat::Fixed;
  EXPECT_TRUE(table_format_named("tsv", format));
  EXPECT_EQ(format, TableFormat::Tsv);
  // Names match case-sensitively, and the empty name matches none.
  EXPECT_FALSE(table_format_named("CSV", format));
  EXPECT_FALSE(table_format_named("", format));
}

}  // namespace
}  // namespace tsh
