// The data formats of result tables.
#include "server/data_table.h"

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tsh {
namespace {

void append_integer(std::string& out, std::int64_t value) {
  char text[24];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // A length, not an end pointer: two pointers would take the slower iterator-range path.
  if (error == std::errc()) out.append(text, static_cast<std::size_t>(end - text));
}

// A number with at most six decimals written plainly (123456, 499.5, 0.1), when that
// text reads back as exactly `value`: dividing the two exact numbers N and 10^k rounds
// as reading "N/10^k" does. Far cheaper than the general shortest form, and the usual
// case for the values of a database. False when the value needs the general form.
bool append_short_decimal(std::string& out, double value) {
  constexpr double kExact = 9007199254740992.0;  // 2^53: every integer below is a double
  static constexpr double kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  if (value == 0 || !(std::fabs(value) < kExact)) return false;
  // A value with up to six decimals is (nearly always) a whole number of millionths:
  // one test turns most others away before the loop.
  double millionths = value * kPowers[6];
  if (value != std::trunc(value) && millionths != std::trunc(millionths)) return false;
  for (int k = 0; k < 7; ++k) {
    double scaled = value * kPowers[k];
    if (!(std::fabs(scaled) < kExact)) return false;  // larger k only scales further
    auto whole = static_cast<std::int64_t>(scaled);
    if (static_cast<double>(whole) != scaled) continue;  // not a whole number yet
    if (static_cast<double>(whole) / kPowers[k] != value) continue;
    std::int64_t magnitude = whole < 0 ? -whole : whole;
    if (whole < 0) out += '-';
    auto unit = static_cast<std::int64_t>(kPowers[k]);
    append_integer(out, magnitude / unit);
    if (k > 0) {
      char digits[8];
      std::int64_t fraction = magnitude % unit;
      for (int i = k - 1; i >= 0; --i, fraction /= 10)
        digits[i] = static_cast<char>('0' + fraction % 10);
      int used = k;
      while (digits[used - 1] == '0') --used;  // k was the first that fits: never all zeros
      out += '.';
      out.append(digits, static_cast<std::size_t>(used));
    }
    return true;
  }
  return false;
}

// The shortest text that reads back as the same double; JSON has no infinity or NaN.
void append_number(std::string& out, double value, bool json) {
  if (json && !std::isfinite(value)) {
    out += "null";
    return;
  }
  if (append_short_decimal(out, value)) return;
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error == std::errc()) out.append(text, static_cast<std::size_t>(end - text));
}

// For each byte, the text that stands for it in a format; empty: the byte itself.
class EscapeTable {
 public:
  EscapeTable(std::initializer_list<std::pair<unsigned char, const char*>> escapes) {
    for (const auto& [byte, text] : escapes) texts_[byte] = text;
  }
  // Appends `text` with every byte that has an escape replaced; plain runs are copied
  // whole.
  void append(std::string& out, std::string_view text) const {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::string& escape = texts_[static_cast<unsigned char>(text[i])];
      if (escape.empty()) continue;
      out.append(text.data() + plain, i - plain);
      out += escape;
      plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
  }

 private:
  std::string texts_[256];
};

// TSV: tab, line breaks and backslash. CSV inside quotes: the quote, doubled. (JSON
// strings are written by JsonText.)
const EscapeTable kTsvEscapes{{'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\\', "\\\\"}};
const EscapeTable kCsvQuoteEscapes{{'"', "\"\""}};

// The bytes that make a CSV field need quotes.
bool needs_csv_quotes(std::string_view text) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : {',', '"', '\r', '\n'}) special[c] = true;
    return special;
  }();
  for (char c : text) {
    if (kSpecial[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

void append_csv_text(std::string& out, std::string_view text) {
  if (!needs_csv_quotes(text)) {
    out += text;
    return;
  }
  out += '"';
  kCsvQuoteEscapes.append(out, text);
  out += '"';
}

// The JSON keys of `names`, in UTF-8, each unique: a name already taken by an earlier
// key gets the smallest free suffix _2, _3, ... Names are compared as a JSON reader
// sees them, after the conversion to UTF-8.
std::vector<std::string> unique_json_keys(const std::vector<std::string>& names,
                                          const JsonText& json) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> used;
  std::unordered_map<std::string, unsigned> next_suffix;  // the first suffix not yet tried
  for (const std::string& name : names) {
    std::string key;
    json.append_utf8(key, name);
    if (!used.insert(key).second) {
      // Keys are only ever added, so the suffixes tried before for this name stay taken.
      unsigned& suffix = next_suffix.try_emplace(key, 2).first->second;
      std::string candidate;
      do {
        candidate = key + '_' + std::to_string(suffix++);
      } while (!used.insert(candidate).second);
      key = std::move(candidate);
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

bool table_format_named(std::string_view name, TableFormat& format) {
  if (name == "csv") {
    format = TableFormat::Csv;
  } else if (name == "tsv") {
    format = TableFormat::Tsv;
  } else if (name == "json") {
    format = TableFormat::Json;
  } else {
    return false;
  }
  return true;
}

DataTableWriter::DataTableWriter(TableFormat format, std::vector<std::string> names,
                                 JsonText json)
    : format_(format), names_(std::move(names)), json_(std::move(json)) {
  if (format_ != TableFormat::Json) return;
  std::vector<std::string> keys = unique_json_keys(names_, json_);
  for (std::size_t j = 0; j < keys.size(); ++j) {
    std::string key = j == 0 ? "{" : ",";
    append_json_utf8(key, keys[j]);
    key += ':';
    json_keys_.push_back(std::move(key));
  }
}

void DataTableWriter::append_text(std::string& out, std::string_view text) const {
  switch (format_) {
    case TableFormat::Csv:
      append_csv_text(out, text);
      break;
    case TableFormat::Tsv:
      kTsvEscapes.append(out, text);
      break;
    default:
      json_.append_string(out, text);
      break;
  }
}

void DataTableWriter::append_header(std::string& out) const {
  if (format_ == TableFormat::Json || format_ == TableFormat::Fixed) return;
  for (std::size_t j = 0; j < names_.size(); ++j) {
    if (j > 0) out += format_ == TableFormat::Csv ? ',' : '\t';
    append_text(out, names_[j]);
  }
  out += format_ == TableFormat::Csv ? "\r\n" : "\n";
}

void DataTableWriter::append_field(std::string& out, const DataCell& cell) const {
  bool json = format_ == TableFormat::Json;
  switch (cell.kind) {
    case DataCell::Kind::Null:
      if (json) out += "null";
      if (format_ == TableFormat::Tsv) out += "\\N";
      break;  // CSV: an empty field, where an empty text is ""
    case DataCell::Kind::Boolean:
      out += cell.boolean ? "true" : "false";
      break;
    case DataCell::Kind::Number:
      append_number(out, cell.number, json);
      break;
    case DataCell::Kind::Integer:
      append_integer(out, cell.integer);
      break;
    case DataCell::Kind::Text:
      if (format_ == TableFormat::Csv && cell.text.empty()) {
        out += "\"\"";
      } else {
        append_text(out, cell.text);
      }
      break;
  }
}

void DataTableWriter::append_row(std::string& out, const DataCell* cells) const {
  if (format_ == TableFormat::Json) {
    for (std::size_t j = 0; j < names_.size(); ++j) {
      out += json_keys_[j];
      append_field(out, cells[j]);
    }
    out += names_.empty() ? "{}\n" : "}\n";
    return;
  }
  for (std::size_t j = 0; j < names_.size(); ++j) {
    if (j > 0) out += format_ == TableFormat::Csv ? ',' : '\t';
    append_field(out, cells[j]);
  }
  out += format_ == TableFormat::Csv ? "\r\n" : "\n";
}

}  // namespace tsh
