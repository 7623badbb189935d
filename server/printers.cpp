// Result tables and server messages for both library generations. One fetch loop per
// generation reads a result table and hands its columns and rows to a row sink; the
// sink writes them as the fixed-width table or in a data format (TSH_FORMAT). The
// current library fills column buffers of 10 row slots per batch through a callback
// that the sink chooses (format_cell: finished cell texts; capture_cell: typed values);
// the legacy library hands out one record of typed values at a time. Messages that
// arrive while a table is fetched are held and printed after it.
#include "server/printers.h"

#include <array>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "server/cell_format.h"
#include "server/data_table.h"
#include "server/legacy_values.h"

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
constexpr int kDataTypeText = 11;               // the buffers hold finished cell texts
constexpr int kLegacyFatal = -1;
constexpr int kNoMoreRows = 1;  // the current library's fetch at the end of a table

// The printer context of the statement whose cells format_cell writes, and (below)
// g_capturing, the cells capture_cell fills. Both are process-wide because the library
// calls these callbacks with a fixed argument list that carries no pointer of the
// caller's; FormatCellScope and CaptureScope set them for one statement and put back
// what was there before.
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

// The line that tells of a lost session (110), once per statement: empty when told.
std::string session_lost_line(PrintContext& context) {
  if (context.session_lost) return {};
  context.session_lost = true;
  return error_text(text::kInvalidSession) + "\n\n";
}

// Where a result stops because `function` failed with `status`: one error line and a blank
// line; a lost session (110) is named as after a statement, and noted in the current
// library's `record`, which the library no longer writes.
void report_incomplete(PrintContext& context, const char* function, int status,
                       TavLSessionState* record = nullptr) {
  if (context.tally != nullptr) context.tally->incomplete = true;
  if (status == TAVL_STATUS_INVALID_SESSION) {
    if (record != nullptr) record->level = TAVL_STATUS_INVALID_SESSION;
    context.out.say(session_lost_line(context));
  } else {
    context.out.say(error_text(text::kResultIncomplete, function, status) + "\n\n");
  }
}

std::uint32_t column_width(const PrintSettings& settings) {
  return settings.column_width < 1 ? 1 : settings.column_width;
}

// The column buffers of the current library: 10 slots of r bytes per column, from the
// start of a cache line.
class ColumnBuffers {
 public:
  // The texts in the slots, read through a copy of where they are: a loop that keeps it in
  // a local need not read the buffers object again after each call it cannot see into.
  struct Texts {
    const char* first;
    std::uint32_t slot_width;
    std::size_t stride;
    std::string_view at(std::size_t j, std::uint32_t row) const {
      return field_text(first + j * stride + std::size_t{row} * slot_width, slot_width);
    }
  };

  ColumnBuffers(std::size_t columns, std::uint32_t slot_width)
      : slot_width_(slot_width),
        stride_(static_cast<std::size_t>(slot_width) * kRowSlots),
        bytes_(new (kAlignment) char[columns * stride_]()) {}  // zero-filled
  char* column(std::size_t j) { return bytes_.get() + j * stride_; }
  const char* column(std::size_t j) const { return bytes_.get() + j * stride_; }
  Texts texts() const { return Texts{bytes_.get(), slot_width_, stride_}; }
  std::uint32_t slot_width() const { return slot_width_; }

 private:
  std::uint32_t slot_width_;
  std::size_t stride_;
  static constexpr std::align_val_t kAlignment{64};
  struct Free {
    void operator()(char* bytes) const { ::operator delete[](bytes, kAlignment); }
  };
  std::unique_ptr<char[], Free> bytes_;
};

// One column of a result table as the library describes it: its name, unconverted, up to
// the end of the name field, and the library's type code.
struct TableColumn {
  std::string_view name;
  std::int32_t type;
};

// What a fetch loop hands a result table to. The loop calls begin with the columns; then,
// for the current library, lays out the column buffers with slot_width(), defines every
// column with the callback that fill_from returns and calls batch after each fetch; for
// the legacy library, calls record for each record. Rows after a cut are not handed on.
// The empty line after the table is the loop's.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Writes the head of the table (the column names) before any row.
  virtual void begin(const std::vector<TableColumn>& columns) = 0;
  // Current library: the width of a row slot in the column buffers.
  virtual std::uint32_t slot_width() const = 0;
  // Current library: takes `buffers` as the ones the library fills from the column
  // definitions on, for the life of the sink; returns the callback it fills them with.
  virtual TavLFormatCallback fill_from(ColumnBuffers& buffers) = 0;
  // Current library: the first `rows` slots of every column hold the rows of a batch.
  virtual void batch(std::uint32_t rows) = 0;
  // Legacy library: one record, a pointer to the value of each column (null: null).
  virtual void record(void* const* values) = 0;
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

// The fixed-width table: a header line of the names, a separator line, then one line
// per row of cells w bytes wide. The current library writes each cell itself through
// format_cell; legacy values are formatted here. Rows are assembled whole and printed
// in one piece (a batch's rows together).
class FixedWidthTable final : public RowSink {
 public:
  explicit FixedWidthTable(PrintContext& context)
      : context_(context), w_(column_width(context.settings)) {}

  // Header line: a blank and each column name cut or padded to w-1 bytes (the name buffer
  // holds at most w of its characters), converted; then the separator line, unconverted.
  void begin(const std::vector<TableColumn>& columns) override {
    std::string cell;
    std::string line;
    for (const TableColumn& column : columns) {
      types_.push_back(column.type);
      std::string_view name = column.name;
      if (name.size() > w_) name = name.substr(0, w_);
      cell.clear();
      append_cell(cell, name, w_, Align::Left);
      append_converted(line, cell);
    }
    line += '\n';
    for (std::size_t j = 0; j < columns.size(); ++j) append_separator_cell(line, w_);
    line += '\n';
    context_.out.say(line);
  }

  std::uint32_t slot_width() const override {
    return (w_ > kMinSlotWidth ? w_ : kMinSlotWidth) + 1;
  }

  TavLFormatCallback fill_from(ColumnBuffers& buffers) override {
    buffers_ = &buffers;
    scope_.emplace(context_);
    return format_cell;
  }

  void batch(std::uint32_t rows) override {
    // The loop works on locals: members would be read again after each cell, since the
    // code page conversion is a call the compiler cannot see into.
    const ColumnBuffers::Texts texts = buffers_->texts();
    const std::size_t n = types_.size();
    const std::uint32_t w = w_;
    std::string line = std::move(line_);  // its storage, kept from the last batch
    line.clear();
    for (std::uint32_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        std::string_view cell = texts.at(j, i);
        // A slot the formatter left empty (a type it does not know) keeps its column.
        if (cell.empty()) {
          line.append(w, ' ');
        } else {
          append_converted(line, cell);
        }
      }
      line += '\n';
    }
    context_.out.say(line);
    line_ = std::move(line);
  }

  // Integers and doubles (%g) right-aligned, texts of type 6 left-aligned, texts of any
  // other code right-aligned.
  void record(void* const* values) override {
    const std::int32_t* types = types_.data();  // locals, as in batch
    const std::size_t n = types_.size();
    const std::uint32_t w = w_;
    std::string& line = line_;
    line.clear();
    char scratch[kNumberTextMax];
    for (std::size_t j = 0; j < n; ++j) {
      std::int32_t type = types[j];
      std::string_view text = legacy_cell_text(type, values[j], scratch);
      std::size_t at = line.size();
      line.resize(at + w);
      put_cell(line.data() + at, text, w, type == 6 ? Align::Left : Align::Right);
      CharToOemBuffA(line.data() + at, line.data() + at, w);
    }
    line += '\n';
    context_.out.say(line);
  }

 private:
  PrintContext& context_;
  std::uint32_t w_;
  std::vector<std::int32_t> types_;
  const ColumnBuffers* buffers_ = nullptr;
  std::optional<FormatCellScope> scope_;
  std::string line_;  // storage reused batch after batch, record after record
};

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
  std::vector<DataCell> cells_;     // row by row, one per column
  std::vector<std::string> texts_;  // storage of the text cells, reused batch after batch
};

// The cells capture_cell fills (process-wide for the reason given at g_printing).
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

// The table in a data format (CSV, TSV or JSON Lines, see DataTableWriter): the header,
// then each row with its whole values, typed. The current library hands the values to
// capture_cell; legacy values become data cells here. A batch's rows are written in one
// piece.
class DataFormatTable final : public RowSink {
 public:
  explicit DataFormatTable(PrintContext& context) : context_(context) {}

  void begin(const std::vector<TableColumn>& columns) override {
    std::vector<std::string> names;
    for (const TableColumn& column : columns) {
      names.push_back(converted(column.name));
      types_.push_back(column.type);
    }
    row_.resize(columns.size());
    storage_.resize(columns.size());
    writer_.emplace(context_.settings.format, std::move(names), context_.json);
    writer_->append_header(text_);
    context_.out.data(text_);
  }

  std::uint32_t slot_width() const override { return kCaptureSlotWidth; }

  TavLFormatCallback fill_from(ColumnBuffers& buffers) override {
    cells_.emplace(buffers, types_.size());
    scope_.emplace(*cells_);
    return capture_cell;
  }

  void batch(std::uint32_t rows) override {
    text_.clear();
    for (std::uint32_t i = 0; i < rows; ++i) writer_->append_row(text_, cells_->row(i));
    context_.out.data(text_);
    cells_->clear();
  }

  void record(void* const* values) override {
    const std::int32_t* types = types_.data();  // locals, as in FixedWidthTable::batch
    const std::size_t n = types_.size();
    DataCell* row = row_.data();
    std::string* storage = storage_.data();
    for (std::size_t j = 0; j < n; ++j) row[j] = legacy_data_cell(types[j], values[j], storage[j]);
    text_.clear();
    writer_->append_row(text_, row);
    context_.out.data(text_);
  }

 private:
  PrintContext& context_;
  std::vector<std::int32_t> types_;
  std::optional<DataTableWriter> writer_;
  std::optional<CapturedCells> cells_;  // current library
  std::optional<CaptureScope> scope_;
  std::vector<DataCell> row_;         // legacy library: the cells of one record
  std::vector<std::string> storage_;  // and their converted texts
  std::string text_;                  // reused batch after batch
};

// Runs `fetch` with the sink of the table format the settings name.
template <typename Fetch>
void with_table_sink(PrintContext& context, Fetch fetch) {
  if (context.settings.format == TableFormat::Fixed) {
    FixedWidthTable sink(context);
    fetch(sink);
  } else {
    DataFormatTable sink(context);
    fetch(sink);
  }
}

// The current library's table: its columns, their definitions and the rows, handed to
// `sink`. The batches are fetched until there are no more; the rows of each (never more
// than the buffers have slots, whatever the count says) go to the sink. After a cut the
// rows are still fetched, so the statement ends as the server expects and its messages
// arrive, but they are not printed. A failed column definition or fetch ends the table
// where it is, with an error line after the empty line that ends every table.
void fetch_current_table(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                         std::vector<TavLColumnDescriptor>& descriptors, RowSink& sink) {
  std::size_t n = descriptors.size();
  std::vector<TableColumn> columns;
  columns.reserve(n);
  for (const TavLColumnDescriptor& d : descriptors) {
    columns.push_back({field_text(d.name, sizeof d.name), d.type});
  }
  sink.begin(columns);
  ColumnBuffers buffers(n, sink.slot_width());
  TavLFormatCallback fill = sink.fill_from(buffers);
  for (std::size_t j = 0; j < n; ++j) {
    int defined = context.library.TavLColumnDefine(
        session, static_cast<std::uint32_t>(j + 1), buffers.column(j), buffers.slot_width(),
        kDataTypeText, kRowSlots, fill, &descriptors[j].type);
    if (defined >= 2) {
      context.out.say("\n");
      report_incomplete(context, "TavLColumnDefine", defined, &record);
      return;
    }
    print_current_messages(context, session, record, 1, true);
  }
  TableCut cut(context);
  int fetched = 0;
  while ((fetched = context.library.TavLOutputFetch(session, 0)) == 0) {
    if (!cut.now()) {
      std::uint32_t rows = record.batch_row_count < kRowSlots ? record.batch_row_count : kRowSlots;
      sink.batch(rows);
      if (context.tally != nullptr) context.tally->rows += rows;
    }
    print_current_messages(context, session, record, 1, true);
  }
  context.out.say("\n");
  if (fetched != kNoMoreRows) report_incomplete(context, "TavLOutputFetch", fetched, &record);
}

// The legacy table: its columns, then the records until the library says no more, handed
// to `sink` until a cut; after one the records are still read, not printed. A failed
// description or record ends the table where it is, with an error line.
void fetch_legacy_table(PrintContext& context, std::uint16_t session, std::uint32_t n,
                        std::uint32_t rows, RowSink& sink) {
  TavlColumnDescriptor* descriptors = nullptr;
  int described = context.library.TavlOutputDescribe(session, &descriptors);
  if (described != 0) return report_incomplete(context, "TavlOutputDescribe", described);
  if (descriptors == nullptr) {
    context.out.say(error_text(text::kResultWithoutColumns, "TavlOutputDescribe") + "\n\n");
    return;
  }
  std::vector<TableColumn> columns;
  columns.reserve(n);
  for (std::uint32_t j = 0; j < n; ++j) {
    columns.push_back(
        {field_text(descriptors[j].name, sizeof descriptors[j].name), descriptors[j].type});
  }
  sink.begin(columns);
  int result = TAVL_LEGACY_NO_MORE;
  if (rows != 0) {
    std::vector<void*> values(n, nullptr);
    TableCut cut(context);
    while ((result = context.library.TavlOutputNextRecord(session, values.data())) == 0) {
      if (cut.now()) continue;
      sink.record(values.data());
      if (context.tally != nullptr) ++context.tally->rows;
    }
  }
  context.out.say("\n");
  if (result != TAVL_LEGACY_NO_MORE) report_incomplete(context, "TavlOutputNextRecord", result);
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
    std::string line = session_lost_line(context);
    if (!line.empty()) context.out.say("\n" + line);
    return status;
  }
  bool printed = false;
  while (status != TAVL_STATUS_NO_MORE_MESSAGES && status != TAVL_STATUS_INVALID_SESSION) {
    bool message = record.column_count != 0 || record.number != TAVL_MESSAGE_ROWS_DONE;
    if (message && context.tally != nullptr) {
      context.tally->message(status, record.number, field_text(record.text, sizeof record.text));
    }
    if (status >= lowest && message) {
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
  // The session was lost while messages were pending: the rest of them never come, and
  // the record, which the library no longer writes, says so from now on.
  if (status == TAVL_STATUS_INVALID_SESSION) {
    record.level = TAVL_STATUS_INVALID_SESSION;
    std::string line = session_lost_line(context);
    if (collect && !line.empty()) {
      context.held.append(line);
    } else if (!line.empty()) {
      context.out.say(line);
    }
  }
  return status;
}

int print_current_results(PrintContext& context, std::uint16_t session, TavLSessionState& record,
                          bool messages_only) {
  context.out.say("\n");
  std::uint32_t n = record.column_count;
  if (!messages_only && n != 0) {
    std::vector<TavLColumnDescriptor> descriptors(n);
    int described = context.library.TavLOutputDescribe(session, 1, n, descriptors.data());
    if (described < 2) {
      print_current_messages(context, session, record, 1, true);
      with_table_sink(context, [&](RowSink& sink) {
        fetch_current_table(context, session, record, descriptors, sink);
      });
    } else {
      report_incomplete(context, "TavLOutputDescribe", described, &record);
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
    int sized = context.library.TavlOutputSize(session, &n, &rows);
    if (sized != 0) {
      report_incomplete(context, "TavlOutputSize", sized);
    } else if (n != 0) {
      with_table_sink(context,
                      [&](RowSink& sink) { fetch_legacy_table(context, session, n, rows, sink); });
    }
  }
  bool printed = false;
  std::int32_t number = 0;
  std::int16_t level = 0;
  char* text = nullptr;
  int result = kLegacyFatal;
  while ((result = context.library.TavlMessageFetch(session, &number, &level, &text)) == 0) {
    std::string message = text != nullptr ? text : "";
    if (context.tally != nullptr) context.tally->message(level, number, message);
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
