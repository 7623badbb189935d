// Result tables and server messages for both library generations. The current library
// fills column buffers of 10 row slots through format_cell; the legacy library hands out
// one row of typed values at a time. Rows are assembled whole and printed in one piece.
#include "server/printers.h"

#include <array>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "server/cell_format.h"
#include "server/data_table.h"

namespace tsh {
namespace {

// Names of the message levels 0 to 6 that the current library reports; a level outside
// the table (the library promises none) is named kOtherLevelName.
constexpr std::array<const char*, 7> kLevelNames{"OK/INFO", "WARNING", "ERROR", "DEBUG",
                                                 "DEBUG",   "SESSION", "FATAL"};
constexpr const char* kOtherLevelName = "LEVEL";
constexpr int kRowSlots = 10;  // rows per fetch batch
constexpr std::uint32_t kMinSlotWidth = 128;
constexpr std::uint32_t kCaptureSlotWidth = 8;  // data formats keep values elsewhere
constexpr int kDataTypeText = 11;  // the buffers hold finished cell texts
constexpr int kLegacyFatal = -1;

// The printer context of the statement being printed, for format_cell.
const PrintContext* g_printing = nullptr;

const char* level_name(int level) {
  if (level >= 0 && level < static_cast<int>(kLevelNames.size())) return kLevelNames[level];
  return kOtherLevelName;
}

// A text field of the libraries: up to its first NUL, never past the field.
std::string_view field_text(const char* field, std::size_t size) {
  return std::string_view(field, strnlen(field, size));
}

// Server text in the console's code page, appended to `line`.
void append_converted(std::string& line, std::string_view text) {
  if (text.empty()) return;  // an empty text may have no storage to convert from
  std::size_t at = line.size();
  line.resize(at + text.size());
  CharToOemBuffA(text.data(), line.data() + at, static_cast<std::uint32_t>(text.size()));
}

std::string converted(std::string_view text) {
  std::string line;
  append_converted(line, text);
  return line;
}

std::uint32_t column_width(const PrintSettings& settings) {
  return settings.column_width < 1 ? 1 : settings.column_width;
}

// Header line: a blank and each column name cut or padded to w-1 bytes (the name buffer
// holds at most w of its characters), converted; then the separator line, unconverted.
template <typename NameOf>
void print_table_head(PrintContext& context, std::size_t columns, NameOf name_of) {
  std::uint32_t w = column_width(context.settings);
  std::string cell;
  std::string line;
  for (std::size_t j = 0; j < columns; ++j) {
    std::string_view name = name_of(j);
    if (name.size() > w) name = name.substr(0, w);
    cell.clear();
    append_cell(cell, name, w, Align::Left);
    append_converted(line, cell);
  }
  line += '\n';
  for (std::size_t j = 0; j < columns; ++j) append_separator_cell(line, w);
  line += '\n';
  context.out.say(line);
}

// The column buffers of the current library: 10 slots of r bytes per column.
class ColumnBuffers {
 public:
  ColumnBuffers(std::size_t columns, std::uint32_t slot_width)
      : slot_width_(slot_width),
        stride_(static_cast<std::size_t>(slot_width) * kRowSlots),
        bytes_(std::make_unique<char[]>(columns * stride_)) {}  // zero-filled
  char* column(std::size_t j) { return bytes_.get() + j * stride_; }
  std::string_view slot(std::size_t j, int row) {
    return field_text(column(j) + static_cast<std::size_t>(row) * slot_width_, slot_width_);
  }
  std::uint32_t slot_width() const { return slot_width_; }

 private:
  std::uint32_t slot_width_;
  std::size_t stride_;
  std::unique_ptr<char[]> bytes_;
};

// Whether the rows of one table are cut short: from the first request on, and the cut
// line is printed once, where the rows stop.
class TableCut {
 public:
  explicit TableCut(PrintContext& context) : context_(context) {}
  bool now() {
    if (!cut_ && context_.cut_requested != nullptr && context_.cut_requested()) {
      cut_ = true;
      context_.out.say(kOutputCut);
    }
    return cut_;
  }

 private:
  PrintContext& context_;
  bool cut_ = false;
};

// Fetches the batches of the current library until there are no more, handing the
// number of rows of each (never more than the buffers have slots, whatever the count
// says) to `print_batch`. After a cut the rows are still fetched, so the statement ends
// as the server expects and its messages arrive, but they are not printed.
template <typename PrintBatch>
void fetch_batches(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                   PrintBatch print_batch) {
  TableCut cut(context);
  while (context.library.TavLOutputFetch(session, 0) == 0) {
    if (!cut.now()) {
      print_batch(record.batch_row_count < kRowSlots ? record.batch_row_count : kRowSlots);
    }
    print_current_messages(context, session, record, 1, true);
  }
}

// Defines every column of the current library on `buffers` with `format`; false when a
// definition failed.
bool define_columns(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                    std::vector<TavLColumnDescriptor>& descriptors, ColumnBuffers& buffers,
                    TavLFormatCallback format) {
  for (std::size_t j = 0; j < descriptors.size(); ++j) {
    int defined = context.library.TavLColumnDefine(
        session, static_cast<std::uint32_t>(j + 1), buffers.column(j), buffers.slot_width(),
        kDataTypeText, kRowSlots, format, &descriptors[j].type);
    if (defined >= 2) return false;
    print_current_messages(context, session, record, 1, true);
  }
  return true;
}

// The values a batch delivers in data formats: the library hands each value to
// capture_cell with the slot it belongs to, which keeps the value itself (typed, whole)
// instead of a cut cell text.
class CapturedCells {
 public:
  explicit CapturedCells(ColumnBuffers& buffers, std::size_t columns)
      : buffers_(buffers),
        columns_(columns),
        cells_(columns * kRowSlots),
        texts_(columns * kRowSlots) {}
  // Empties every slot before a batch.
  void clear() {
    for (DataCell& cell : cells_) cell = DataCell{};
  }
  // The cells of batch row i, one per column.
  const DataCell* row(std::uint32_t i) const { return &cells_[i * columns_]; }
  // Stores `value` of `type` for the slot at `output`; false for a slot of no column.
  bool capture(const void* value, const char* output, std::int32_t type);

 private:
  ColumnBuffers& buffers_;
  std::size_t columns_;
  std::vector<DataCell> cells_;    // row by row, one per column
  std::vector<std::string> texts_;  // storage of the text cells, reused batch after batch
};

// The cells being captured, for capture_cell (whose argument list the library fixes).
CapturedCells* g_capturing = nullptr;

bool CapturedCells::capture(const void* value, const char* output, std::int32_t type) {
  // The slot's place in the buffers (kCaptureSlotWidth bytes each, 10 per column) gives
  // its column and row; divisions by constants, since this runs for every value.
  const char* first = buffers_.column(0);
  if (output < first) return false;
  auto offset = static_cast<std::size_t>(output - first);
  std::size_t slot = offset / kCaptureSlotWidth;  // column * 10 + row
  if (offset % kCaptureSlotWidth != 0 || slot >= cells_.size()) return false;
  std::size_t k = slot % kRowSlots * columns_ + slot / kRowSlots;
  DataCell& cell = cells_[k];
  cell = DataCell{};
  if (value == nullptr) return true;
  switch (type) {
    case TAVL_TYPE_BOOL:
      cell.kind = DataCell::Kind::Boolean;
      cell.boolean = *static_cast<const unsigned char*>(value) != 0;
      break;
    case TAVL_TYPE_DOUBLE:
      cell.kind = DataCell::Kind::Number;
      cell.number = *static_cast<const double*>(value);
      break;
    case TAVL_TYPE_TEXT:
      texts_[k].clear();
      append_converted(texts_[k], static_cast<const char*>(value));
      cell.kind = DataCell::Kind::Text;
      cell.text = texts_[k];
      break;
    default:
      return false;  // a type the shell does not know: a null cell
  }
  return true;
}

int capture_cell(const void* value, char* output, std::uint32_t output_size,
                 const std::int32_t* type) {
  if (output != nullptr && output_size != 0) std::memset(output, 0, output_size);
  if (g_capturing == nullptr || output == nullptr || type == nullptr) return 2;
  return g_capturing->capture(value, output, *type) ? 0 : 2;
}

// Makes `cells` the ones capture_cell fills for the life of the object (one statement).
class CaptureScope {
 public:
  explicit CaptureScope(CapturedCells& cells) : saved_(g_capturing) { g_capturing = &cells; }
  ~CaptureScope() { g_capturing = saved_; }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  CapturedCells* saved_;
};

// The converted column names of a table.
template <typename NameOf>
std::vector<std::string> column_names(std::size_t columns, NameOf name_of) {
  std::vector<std::string> names;
  for (std::size_t j = 0; j < columns; ++j) names.push_back(converted(name_of(j)));
  return names;
}

// The current library's table in a data format: the header, then each batch's rows
// with their whole values.
bool print_current_data_table(PrintContext& context, std::uint16_t session,
                              TavLSessionState& record,
                              std::vector<TavLColumnDescriptor>& descriptors) {
  std::size_t n = descriptors.size();
  std::vector<std::string> names = column_names(n, [&](std::size_t j) {
    return field_text(descriptors[j].name, sizeof descriptors[j].name);
  });
  DataTableWriter writer(context.settings.format, std::move(names), context.json);
  std::string text;
  writer.append_header(text);
  context.out.data(text);
  ColumnBuffers buffers(n, kCaptureSlotWidth);
  CapturedCells cells(buffers, n);
  CaptureScope scope(cells);
  if (!define_columns(context, session, record, descriptors, buffers, capture_cell)) return false;
  cells.clear();
  fetch_batches(context, session, record, [&](std::uint32_t rows) {
    text.clear();
    for (std::uint32_t i = 0; i < rows; ++i) writer.append_row(text, cells.row(i));
    context.out.data(text);
    cells.clear();
  });
  context.out.say("\n");
  return true;
}

// Steps (d) to (h) of the current printer: head, column definitions and rows. False when
// a column definition failed, so that the rest of the table is skipped.
bool print_current_table(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                         std::vector<TavLColumnDescriptor>& descriptors) {
  if (context.settings.format != TableFormat::Fixed) {
    return print_current_data_table(context, session, record, descriptors);
  }
  std::size_t n = descriptors.size();
  print_table_head(context, n, [&](std::size_t j) {
    return field_text(descriptors[j].name, sizeof descriptors[j].name);
  });
  std::uint32_t w = column_width(context.settings);
  std::uint32_t r = (w > kMinSlotWidth ? w : kMinSlotWidth) + 1;
  ColumnBuffers buffers(n, r);
  FormatCellScope scope(context);
  if (!define_columns(context, session, record, descriptors, buffers, format_cell)) return false;
  std::string line;
  fetch_batches(context, session, record, [&](std::uint32_t rows) {
    line.clear();
    for (std::uint32_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        std::string_view cell = buffers.slot(j, static_cast<int>(i));
        // A slot the formatter left empty (a type it does not know) keeps its column.
        if (cell.empty()) {
          line.append(w, ' ');
        } else {
          append_converted(line, cell);
        }
      }
      line += '\n';
    }
    context.out.say(line);
  });
  context.out.say("\n");
  return true;
}

// The value of a legacy integer type (0 and 1 signed 32 bits, 2 unsigned 32 bits, 3
// signed 16 bits, 4 unsigned 16 bits), widened into `number`; false for other types.
bool legacy_integer(std::int32_t type, const void* value, std::int64_t& number) {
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
bool legacy_double(std::int32_t type) { return type == 5 || type == 7; }

// The text of a legacy text value (6, and every other code): `value` points at a pointer
// to the text; a null text is null.
const char* legacy_text(const void* value) { return *static_cast<const char* const*>(value); }

// The cell text of one legacy value, by the legacy type code. `value` points at the
// value; for the text types the value is itself a pointer to the text. A null value or
// a null text is empty.
std::string_view legacy_cell_text(std::int32_t type, const void* value, char* scratch) {
  if (value == nullptr) return {};
  std::int64_t number = 0;
  if (legacy_integer(type, value, number)) {
    return std::string_view(scratch, integer_text(number, scratch));
  }
  if (legacy_double(type)) {
    int length = std::snprintf(scratch, kNumberTextMax, "%g", *static_cast<const double*>(value));
    return std::string_view(scratch, length < 0 ? 0 : static_cast<std::size_t>(length));
  }
  const char* text = legacy_text(value);
  return text == nullptr ? std::string_view() : std::string_view(text);
}

// One legacy value as a data cell, by the legacy type code (see legacy_cell_text); a
// text is converted into `storage`.
DataCell legacy_data_cell(std::int32_t type, const void* value, std::string& storage) {
  DataCell cell;
  if (value == nullptr) return cell;
  if (legacy_integer(type, value, cell.integer)) {
    cell.kind = DataCell::Kind::Integer;
  } else if (legacy_double(type)) {
    cell.kind = DataCell::Kind::Number;
    cell.number = *static_cast<const double*>(value);
  } else if (const char* text = legacy_text(value); text != nullptr) {
    storage.clear();
    append_converted(storage, text);
    cell.kind = DataCell::Kind::Text;
    cell.text = storage;
  }
  return cell;
}

// Reads the legacy records until the library says no more, handing each to
// `print_record` until a cut; after one the records are still read, not printed.
template <typename PrintRecord>
void fetch_records(PrintContext& context, std::uint16_t session, std::vector<void*>& values,
                   PrintRecord print_record) {
  TableCut cut(context);
  while (context.library.TavlOutputNextRecord(session, values.data()) != TAVL_LEGACY_NO_MORE) {
    if (!cut.now()) print_record();
  }
}

// The legacy table in a data format.
void print_legacy_data_table(PrintContext& context, std::uint16_t session, std::uint32_t n,
                             std::uint32_t rows, const TavlColumnDescriptor* descriptors) {
  std::vector<std::string> names = column_names(n, [&](std::size_t j) {
    return field_text(descriptors[j].name, sizeof descriptors[j].name);
  });
  DataTableWriter writer(context.settings.format, std::move(names), context.json);
  std::string text;
  writer.append_header(text);
  context.out.data(text);
  if (rows != 0) {
    std::vector<void*> values(n, nullptr);
    std::vector<DataCell> row(n);
    std::vector<std::string> storage(n);
    fetch_records(context, session, values, [&] {
      for (std::uint32_t j = 0; j < n; ++j) {
        row[j] = legacy_data_cell(descriptors[j].type, values[j], storage[j]);
      }
      text.clear();
      writer.append_row(text, row.data());
      context.out.data(text);
    });
  }
  context.out.say("\n");
}

// The legacy table: head, then one row per record until the library says no more.
void print_legacy_table(PrintContext& context, std::uint16_t session, std::uint32_t n,
                        std::uint32_t rows) {
  TavlColumnDescriptor* descriptors = nullptr;
  if (context.library.TavlOutputDescribe(session, &descriptors) != 0 || descriptors == nullptr) {
    return;
  }
  if (context.settings.format != TableFormat::Fixed) {
    print_legacy_data_table(context, session, n, rows, descriptors);
    return;
  }
  print_table_head(context, n, [&](std::size_t j) {
    return field_text(descriptors[j].name, sizeof descriptors[j].name);
  });
  std::uint32_t w = column_width(context.settings);
  std::vector<void*> values(n, nullptr);
  if (rows != 0) {
    char scratch[kNumberTextMax];
    std::string line;
    fetch_records(context, session, values, [&] {
      line.clear();
      for (std::uint32_t j = 0; j < n; ++j) {
        std::int32_t type = descriptors[j].type;
        std::string_view text = legacy_cell_text(type, values[j], scratch);
        std::size_t at = line.size();
        line.resize(at + w);
        put_cell(line.data() + at, text, w, type == 6 ? Align::Left : Align::Right);
        CharToOemBuffA(line.data() + at, line.data() + at, w);
      }
      line += '\n';
      context.out.say(line);
    });
  }
  context.out.say("\n");
}

}  // namespace

FormatCellScope::FormatCellScope(const PrintContext& context) : saved_(g_printing) {
  g_printing = &context;
}

FormatCellScope::~FormatCellScope() { g_printing = saved_; }

int format_cell(const void* value, char* output, std::uint32_t output_size,
                const std::int32_t* type) {
  if (output == nullptr || output_size == 0) return 2;
  std::memset(output, 0, output_size);
  if (g_printing == nullptr || type == nullptr) return 2;
  std::uint32_t w = column_width(g_printing->settings);
  if (w >= output_size) w = output_size - 1;  // the cell and its terminator fit the slot
  if (w == 0) return 0;
  char number[kNumberTextMax];
  switch (*type) {
    case TAVL_TYPE_BOOL: {
      std::string_view text;
      if (value != nullptr)
        text = *static_cast<const unsigned char*>(value) != 0 ? "TRUE" : "FALSE";
      put_cell(output, text, w, Align::Right);
      return 0;
    }
    case TAVL_TYPE_DOUBLE: {
      std::size_t length =
          value == nullptr ? 0 : whole_number_text(*static_cast<const double*>(value), number);
      put_cell(output, std::string_view(number, length), w, Align::Right);
      return 0;
    }
    case TAVL_TYPE_TEXT: {
      const char* text = static_cast<const char*>(value);
      // Only the first w-1 bytes can show: never read further into the value.
      put_cell(output, text == nullptr ? std::string_view() : field_text(text, w - 1), w,
               Align::Left);
      return 0;
    }
    default:
      return 2;
  }
}

int print_current_messages(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                           int lowest, bool collect) {
  int status = record.level;
  if (status == TAVL_STATUS_INVALID_SESSION) {
    context.out.say("\n      qubtsh error: Invalid TavL Session ID\n\n");
    return status;
  }
  bool printed = false;
  while (status != TAVL_STATUS_NO_MORE_MESSAGES && status != TAVL_STATUS_INVALID_SESSION) {
    if (status >= lowest && (record.column_count != 0 || record.number != TAVL_MESSAGE_ROWS_DONE)) {
      std::string text(field_text(record.text, sizeof record.text));
      std::string line = converted(strprintf(" %7s - %7" PRId32 " - %s.\n", level_name(status),
                                             record.number, text.c_str()));
      if (collect) {
        context.held.append(line);
      } else {
        context.out.say(line);
        printed = true;
      }
    }
    status = context.library.TavLMessageFetch(session);
  }
  if (printed) context.out.say("\n");
  return status;
}

int print_current_results(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                          bool messages_only) {
  context.out.say("\n");
  std::uint32_t n = record.column_count;
  if (!messages_only && n != 0) {
    std::vector<TavLColumnDescriptor> descriptors(n);
    if (context.library.TavLOutputDescribe(session, 1, n, descriptors.data()) < 2) {
      print_current_messages(context, session, record, 1, true);
      print_current_table(context, session, record, descriptors);
    }
  }
  context.held.print_plain(context.out);
  print_current_messages(context, session, record, context.settings.message_level, false);
  return 0;
}

int print_legacy_results(PrintContext& context, std::uint16_t session, bool messages_only) {
  context.out.say("\n");
  if (!messages_only) {
    std::uint32_t n = 0;
    std::uint32_t rows = 0;
    if (context.library.TavlOutputSize(session, &n, &rows) == 0 && n != 0) {
      print_legacy_table(context, session, n, rows);
    }
  }
  bool printed = false;
  std::int32_t number = 0;
  std::int16_t level = 0;
  char* text = nullptr;
  int result = kLegacyFatal;
  while ((result = context.library.TavlMessageFetch(session, &number, &level, &text)) == 0) {
    std::string message = text != nullptr ? text : "";
    if (number == 0) {
      context.out.say(converted(message));
      context.out.say("\n");
      printed = true;
    } else if (level >= context.settings.message_level) {
      context.out.say(converted(strprintf(" %7" PRId32 " - %s.\n", number, message.c_str())));
      printed = true;
    }
  }
  if (result != TAVL_LEGACY_NO_MORE)
    context.out.fatal("Internal error unwinding the message stack");
  if (printed) context.out.say("\n");
  return 0;
}

}  // namespace tsh
