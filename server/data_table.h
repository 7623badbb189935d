// Result tables as data for batch jobs (TSH_FORMAT): CSV by RFC 4180, TSV with escapes,
// or JSON Lines, each cell with its full value and its type, never cut to a column width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "language/settings.h"
#include "server/json_text.h"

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

// Writes rows of one table in a data format; the names are those of the columns. CSV
// and TSV keep texts and names in the shell's locale; JSON writes them through `json`,
// in UTF-8, and makes its keys unique (see json_keys_).
class DataTableWriter {
 public:
  DataTableWriter(TableFormat format, std::vector<std::string> names, JsonText json = {});
  // Appends the header line (CSV and TSV; nothing for JSON) to `out`.
  void append_header(std::string& out) const;
  // Appends one row of `cells` (one per column) to `out`.
  void append_row(std::string& out, const DataCell* cells) const;

 private:
  void append_field(std::string& out, const DataCell& cell) const;
  void append_text(std::string& out, std::string_view text) const;

  TableFormat format_;
  std::vector<std::string> names_;
  JsonText json_;                       // texts and names into JSON strings
  // "{" or "," then the quoted name and ":". A name already used by an earlier key of
  // the row gets the smallest suffix _2, _3, ... that makes it unique, so that JSON
  // readers keep every value.
  std::vector<std::string> json_keys_;
};

}  // namespace tsh
