// Result tables as data for batch jobs (TSH_FORMAT): CSV by RFC 4180, TSV with escapes,
// or JSON Lines, each cell with its full value and its type, never cut to a column width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "language/settings.h"

namespace tsh {

// The format named `name` ("csv", "tsv", "json"); false for any other name.
bool table_format_named(std::string_view name, TableFormat& format);

// One value of a row, as the libraries deliver it.
struct DataCell {
  enum class Kind { Null, Boolean, Number, Integer, Text };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::int64_t integer = 0;
  std::string_view text;  // in the console's code page
};

// Writes rows of one table in a data format; the names are those of the columns.
class DataTableWriter {
 public:
  DataTableWriter(TableFormat format, std::vector<std::string> names);
  // Appends the header line (CSV and TSV; nothing for JSON) to `out`.
  void append_header(std::string& out) const;
  // Appends one row of `cells` (one per column) to `out`.
  void append_row(std::string& out, const DataCell* cells) const;

 private:
  void append_field(std::string& out, const DataCell& cell) const;
  void append_text(std::string& out, std::string_view text) const;

  TableFormat format_;
  std::vector<std::string> names_;
  std::vector<std::string> json_keys_;  // "{" or "," then the quoted name and ":"
};

}  // namespace tsh
