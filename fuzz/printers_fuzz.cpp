// Fuzz target: both printers on arbitrary statement results through the fake client
// library. A small decoder turns the input into the settings (column width 8, 20, 129 or
// 1000; message level; the fixed-width table or a data format) and a FakeResult: columns of any type code and name, cells of the
// column's kind (null, booleans, any double, texts with any bytes), messages of any
// level, number and text at any point, null legacy values and texts, a broken legacy
// message stack (the fatal exit, which returns here as an exception).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/fuzz_support.h"
#include "server/fake_client_library.h"
#include "server/printers.h"

namespace {

using tsh::fake::FakeClientLibrary;
using tsh::fake::FakeColumn;
using tsh::fake::FakeMessage;
using tsh::fake::FakeResult;
using tsh::fake::FakeValue;
using tsh::fake::FakeWhen;

constexpr tsh::TableFormat kFormats[] = {tsh::TableFormat::Fixed, tsh::TableFormat::Fixed,
                                         tsh::TableFormat::Csv, tsh::TableFormat::Tsv,
                                         tsh::TableFormat::Json};
constexpr std::uint32_t kWidths[] = {8, 20, 129, 1000};
constexpr std::int16_t kMessageLevels[] = {0, 1, 2, 5, 6};
constexpr int kStatuses[] = {0, 1, 2, 3, 101, 107, 110};
constexpr std::int32_t kCurrentTypes[] = {TAVL_TYPE_BOOL, TAVL_TYPE_DOUBLE, TAVL_TYPE_TEXT};
constexpr int kLevels[] = {0, 1, 2, 3, 4, 5, 6, 7, 108, 110, -1, 300, -32768};
constexpr FakeWhen kPoints[] = {FakeWhen::Exec,   FakeWhen::Describe, FakeWhen::Define,
                                FakeWhen::Batch1, FakeWhen::Batch2,   FakeWhen::End};
constexpr double kNumbers[] = {1e308, -1e308, std::numeric_limits<double>::quiet_NaN(),
                               -0.0, std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 0.5, -0.4, 2.5,
                               4294967295.0, 2147483648.0, -2147483649.0, 65536.0, 1e15,
                               std::numeric_limits<double>::denorm_min()};

// Reads the settings and the result out of the input bytes.
class ResultDecoder {
 public:
  ResultDecoder(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  bool legacy() { return in_.ConsumeBool(); }
  bool messages_only() { return in_.ConsumeIntegralInRange<int>(0, 7) == 0; }

  tsh::PrintSettings settings() {
    tsh::PrintSettings s;
    s.column_width = in_.PickValueInArray(kWidths);
    s.message_level = in_.ConsumeBool() ? in_.PickValueInArray(kMessageLevels)
                                        : in_.ConsumeIntegral<std::int16_t>();
    s.format = in_.PickValueInArray(kFormats);
    return s;
  }

  FakeResult result(bool legacy) {
    FakeResult r;
    r.status = in_.ConsumeBool() ? in_.PickValueInArray(kStatuses) : in_.ConsumeIntegral<int>();
    r.broken_message_stack = in_.ConsumeBool();
    r.null_texts_as_pointers = in_.ConsumeBool();
    if (in_.ConsumeIntegralInRange<int>(0, 3) == 0) {
      r.batch_row_count_override = in_.ConsumeIntegral<std::uint32_t>();
    }
    std::size_t columns = in_.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t j = 0; j < columns; ++j) r.columns.push_back(column(legacy));
    std::size_t rows = in_.ConsumeIntegralInRange<std::size_t>(0, 25);
    for (std::size_t i = 0; i < rows; ++i) {
      std::vector<FakeValue>& row = r.rows.emplace_back();
      for (const FakeColumn& c : r.columns) row.push_back(cell(c.type, legacy));
    }
    std::size_t messages = in_.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t k = 0; k < messages; ++k) {
      FakeWhen when = in_.PickValueInArray(kPoints);
      r.messages.emplace(when, message());
    }
    return r;
  }

  FakeMessage message() {
    FakeMessage m;
    m.level = in_.ConsumeBool() ? in_.PickValueInArray(kLevels) : in_.ConsumeIntegral<std::int16_t>();
    m.number = in_.ConsumeIntegral<std::int32_t>();
    m.text = in_.ConsumeRandomLengthString(300);
    return m;
  }

 private:
  FakeColumn column(bool legacy) {
    FakeColumn c;
    c.name = in_.ConsumeRandomLengthString(80);
    if (legacy) {
      c.type = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<std::int32_t>(0, 7)
                                 : in_.ConsumeIntegral<std::int32_t>();
    } else {
      c.type = in_.ConsumeBool() ? in_.PickValueInArray(kCurrentTypes)
                                 : in_.ConsumeIntegral<std::int32_t>();
    }
    return c;
  }

  double number() {
    if (in_.ConsumeBool()) return in_.PickValueInArray(kNumbers);
    std::uint64_t bits = in_.ConsumeIntegral<std::uint64_t>();
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  // A value of the kind the column's type holds, as both libraries deliver them: the
  // current library hands booleans, doubles and texts to their own types and anything
  // to the others; legacy integer and double types hold numbers, the rest texts.
  FakeValue cell(std::int32_t type, bool legacy) {
    int kind = in_.ConsumeIntegralInRange<int>(0, 3);  // null, boolean, number, text
    if (kind == 0) return FakeValue{};
    if (legacy) {
      bool numeric = type >= 0 && type <= 7 && type != 6;
      if (!numeric) return in_.ConsumeRandomLengthString(120);
      if (kind == 1) return in_.ConsumeBool();
      return number();
    }
    if (type == TAVL_TYPE_BOOL) return in_.ConsumeBool();
    if (type == TAVL_TYPE_DOUBLE) return number();
    if (type == TAVL_TYPE_TEXT) return in_.ConsumeRandomLengthString(1200);
    if (kind == 1) return in_.ConsumeBool();
    if (kind == 2) return number();
    return in_.ConsumeRandomLengthString(1200);
  }

  FuzzedDataProvider in_;
};

// One statement (or, messages only, one session creation) printed by the current printer.
void print_current(FakeClientLibrary& library, tsh::PrintContext& context, bool messages_only) {
  TavLSessionState record{};
  std::uint16_t id = 0;
  library.TavLSessionCreate("h", "u", "p", &record, &id);
  if (messages_only) {
    tsh::print_current_results(context, id, record, true);
    return;
  }
  int status = library.TavLExec(id, "statement", 0);
  if (status == TAVL_STATUS_INVALID_SESSION) return;
  if (status < 2 && record.column_count != 0) {
    tsh::print_current_messages(context, id, record, 1, true);
  }
  tsh::print_current_results(context, id, record, false);
}

// The same through the legacy printer.
void print_legacy(FakeClientLibrary& library, tsh::PrintContext& context, bool messages_only) {
  std::uint16_t id = 0;
  if (messages_only) {
    library.TavlSessionCreate("u", "p", "h", &id);
  } else {
    library.TavlExec(id, "statement");
  }
  tsh::print_legacy_results(context, id, messages_only);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = (tsh::fuzz::silence_standard_output(), true);
  (void)started;
  ResultDecoder decoder(data, size);
  const bool legacy = decoder.legacy();
  const bool messages_only = decoder.messages_only();
  FakeClientLibrary library;
  library.session_message = decoder.message();
  library.session_status = decoder.legacy() ? TAVL_STATUS_PASSWORD_MUST_CHANGE : 0;
  tsh::PrintSettings settings = decoder.settings();
  library.result = decoder.result(legacy);
  tsh::fake::RecordingSink sink;
  sink.fatal_end = [] { throw tsh::fuzz::FatalExit{}; };
  tsh::StringList held;
  tsh::PrintContext context{library, sink, held, settings};
  try {
    if (legacy) {
      print_legacy(library, context, messages_only);
    } else {
      print_current(library, context, messages_only);
    }
  } catch (const tsh::fuzz::FatalExit&) {
  }
  if (tsh::fuzz::showing_output()) std::fwrite(sink.console.data(), 1, sink.console.size(), stdout);
  held.clear();
  return 0;
}
