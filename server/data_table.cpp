// The data formats of result tables.
#include "server/data_table.h"

#include <charconv>
#include <cmath>

namespace tsh {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The shortest text that reads back as the same double; JSON has no infinity or NaN.
void append_number(std::string& out, double value, bool json) {
  if (json && !std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  out.append(text, error == std::errc() ? end : text);
}

void append_integer(std::string& out, std::int64_t value) {
  char text[24];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  out.append(text, error == std::errc() ? end : text);
}

void append_csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_tsv_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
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

DataTableWriter::DataTableWriter(TableFormat format, std::vector<std::string> names)
    : format_(format), names_(std::move(names)) {}

void DataTableWriter::append_text(std::string& out, std::string_view text) const {
  switch (format_) {
    case TableFormat::Csv: append_csv_text(out, text); break;
    case TableFormat::Tsv: append_tsv_text(out, text); break;
    default: append_json_string(out, text); break;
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
    out += '{';
    for (std::size_t j = 0; j < names_.size(); ++j) {
      if (j > 0) out += ',';
      append_json_string(out, names_[j]);
      out += ':';
      append_field(out, cells[j]);
    }
    out += "}\n";
    return;
  }
  for (std::size_t j = 0; j < names_.size(); ++j) {
    if (j > 0) out += format_ == TableFormat::Csv ? ',' : '\t';
    append_field(out, cells[j]);
  }
  out += format_ == TableFormat::Csv ? "\r\n" : "\n";
}

}  // namespace tsh
