// A small in-memory stand-in for the three client libraries, for unit tests of the
// printers and the sessions: one scripted statement result, scripted login answers, and
// a log of the calls made, in order.
#pragma once

#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/output.h"
#include "server/client_library.h"
#include "server/hidden_input.h"

namespace tsh::fake {

// A value of a result row: null, a boolean, a number or a text.
using FakeValue = std::variant<std::monostate, bool, double, std::string>;

struct FakeMessage {
  int level = 0;
  std::int32_t number = 0;
  std::string text;
};

// When a message becomes pending (current library).
enum class FakeWhen { Exec, Describe, Define, Batch1, Batch2, End };

struct FakeColumn {
  std::string name;
  std::int32_t type = TAVL_TYPE_TEXT;
};

// The answer of the next statement.
struct FakeResult {
  int status = 0;
  std::vector<FakeColumn> columns;
  std::vector<std::vector<FakeValue>> rows;
  std::multimap<FakeWhen, FakeMessage> messages;
  bool broken_message_stack = false;           // legacy: a fatal code after the messages
  std::uint32_t batch_row_count_override = 0;  // > 0: the count the record reports
  bool null_texts_as_pointers = false;         // legacy: a null text is a pointer to a null text
};

// A call of the result's functions that fails: call number `call` (from 1) of `function`
// answers `status`. With `lost`, the server has lost the session from then on: every
// later call of these functions answers 110 (the legacy message fetch: no more).
struct FakeFailure {
  std::string function;
  int call = 1;
  int status = 2;
  bool lost = false;
};

class FakeClientLibrary final : public ClientLibrary {
 public:
  std::vector<std::string> calls;  // every call, by name (and the statement text)
  FakeFailure failure;             // none while its function is empty
  FakeResult result;               // what the next statement returns
  int login_result = 0;            // QubLogin's answer
  std::int32_t release = 6, version = 5;
  int session_result = 0;           // the session creation's result
  int destroy_result = 0;           // both session destructions' result
  std::int32_t session_status = 0;  // the current record's status after creation
  FakeMessage session_message{0, 1051010, "Session opened"};

  int QubInit(const QubInitRecord*, QubInstance* instance) override {
    log("QubInit");
    *instance = this;
    return 0;
  }
  int QubLogin(QubInstance, const char*, const char*, const char*, std::int32_t*, void** list,
               QubContext* context) override {
    log("QubLogin");
    *list = nullptr;
    *context = this;
    return login_result;
  }
  int QubLoginSetPassword(QubInstance, const char*, const char*, const char*, const char* fresh,
                          std::int32_t*, void** list, QubContext* context) override {
    log(std::string("QubLoginSetPassword ") + fresh);
    *list = nullptr;
    *context = this;
    return 0;
  }
  int QubGetVersion(QubContext, std::int32_t* r, std::int32_t* v, std::int32_t* rev) override {
    log("QubGetVersion");
    *r = release;
    *v = version;
    *rev = 0;
    return 0;
  }
  int QubLogout(QubContext) override { return log("QubLogout"); }
  int QubFree(QubInstance, void*) override { return log("QubFree"); }
  int QubTerm(QubInstance) override { return log("QubTerm"); }

  int TavLInit(const unsigned char*) override { return log("TavLInit"); }
  int TavLTerm() override { return log("TavLTerm"); }
  int TavLSessionCreate(const char*, const char*, const char* password, TavLSessionState* state,
                        std::uint16_t* session) override {
    log(std::string("TavLSessionCreate") +
        (state->new_password != nullptr ? std::string(" new ") + state->new_password : ""));
    (void)password;
    record_ = state;
    *session = 7;
    if (state->new_password != nullptr) {  // a password change always succeeds here
      pending_.assign({FakeMessage{0, 1051010, "Password changed"}});
      show_head();
      return 0;
    }
    pending_.assign({session_message});
    show_head();
    if (session_status != 0) record_->number = session_status;
    return session_result;
  }
  int TavLSessionDestroy(std::uint16_t) override {
    log("TavLSessionDestroy");
    return destroy_result;
  }
  int TavLExec(std::uint16_t, const char* statement, std::int32_t) override {
    log(std::string("TavLExec ") + statement);
    bool has_columns = !result.columns.empty() && result.status < 2;
    record_->column_count = has_columns ? static_cast<std::uint32_t>(result.columns.size()) : 0;
    next_row_ = 0;
    batch_ = 0;
    pending_.clear();
    for (const auto& [when, message] : result.messages) {
      if (!has_columns || when == FakeWhen::Exec) pending_.push_back(message);
    }
    show_head();
    return result.status;
  }
  int TavLOutputDescribe(std::uint16_t, std::int32_t, std::uint32_t n,
                         TavLColumnDescriptor* descriptors) override {
    log("TavLOutputDescribe");
    if (int status = 0; fails("TavLOutputDescribe", status)) return status;
    for (std::uint32_t j = 0; j < n && j < result.columns.size(); ++j) {
      copy_name(descriptors[j].name, result.columns[j].name);
      descriptors[j].type = result.columns[j].type;
    }
    make_pending(FakeWhen::Describe);
    return 0;
  }
  int TavLColumnDefine(std::uint16_t, std::uint32_t column, char* buffer, std::uint32_t row_size,
                       std::int32_t, std::int32_t, TavLFormatCallback format,
                       const std::int32_t* type) override {
    log("TavLColumnDefine");
    if (int status = 0; fails("TavLColumnDefine", status)) return status;
    buffers_.resize(column);
    buffers_[column - 1] = {buffer, row_size, format, type};
    if (column == result.columns.size()) make_pending(FakeWhen::Define);
    return 0;
  }
  int TavLOutputFetch(std::uint16_t, std::int32_t) override {
    log("TavLOutputFetch");
    if (int status = 0; fails("TavLOutputFetch", status)) return status;
    if (next_row_ >= result.rows.size()) {
      make_pending(FakeWhen::End);
      return 1;
    }
    std::uint32_t count = 0;
    for (; count < 10 && next_row_ < result.rows.size(); ++count, ++next_row_) {
      for (std::size_t j = 0; j < buffers_.size(); ++j) write_slot(j, count);
    }
    record_->batch_row_count =
        result.batch_row_count_override ? result.batch_row_count_override : count;
    ++batch_;
    make_pending(batch_ == 1 ? FakeWhen::Batch1 : FakeWhen::Batch2);
    return 0;
  }
  int TavLMessageFetch(std::uint16_t) override {
    if (int status = 0; fails("TavLMessageFetch", status)) return status;
    if (!pending_.empty()) pending_.erase(pending_.begin());
    show_head();
    return record_->level;
  }

  int TavlStart() override { return log("TavlStart"); }
  int TavlStop() override { return log("TavlStop"); }
  int TavlSessionCreate(const char*, const char*, const char*, std::uint16_t* session) override {
    log("TavlSessionCreate");
    *session = 9;
    legacy_messages_.assign({session_message});
    return session_result;
  }
  int TavlChangePassword(const char*, const char*, const char*, const char* fresh,
                         std::uint16_t* session) override {
    log(std::string("TavlChangePassword ") + fresh);
    *session = 9;
    legacy_messages_.assign({session_message});
    return 0;
  }
  int TavlSessionDestroy(std::uint16_t) override {
    log("TavlSessionDestroy");
    return destroy_result;
  }
  int TavlExec(std::uint16_t, const char* statement) override {
    log(std::string("TavlExec ") + statement);
    next_row_ = 0;
    legacy_messages_.clear();
    for (const auto& entry : result.messages) legacy_messages_.push_back(entry.second);
    return result.status;
  }
  // Legacy rows hold, per column, one of: null, a number (stored in the C type of the
  // column's legacy code), or a text.
  int TavlOutputSize(std::uint16_t, std::uint32_t* n, std::uint32_t* rows) override {
    if (int status = 0; fails("TavlOutputSize", status)) return status;
    *n = static_cast<std::uint32_t>(result.columns.size());
    *rows = static_cast<std::uint32_t>(result.rows.size());
    return 0;
  }
  int TavlOutputDescribe(std::uint16_t, TavlColumnDescriptor** descriptors) override {
    if (int status = 0; fails("TavlOutputDescribe", status)) return status;
    legacy_descriptors_.assign(result.columns.size(), TavlColumnDescriptor{});
    for (std::size_t j = 0; j < result.columns.size(); ++j) {
      legacy_descriptors_[j].type = result.columns[j].type;
      copy_name(legacy_descriptors_[j].name, result.columns[j].name);
    }
    *descriptors = legacy_descriptors_.data();
    return 0;
  }
  int TavlOutputNextRecord(std::uint16_t, void** values) override {
    if (int status = 0; fails("TavlOutputNextRecord", status)) return status;
    if (next_row_ >= result.rows.size()) return TAVL_LEGACY_NO_MORE;
    const auto& row = result.rows[next_row_++];
    legacy_values_.assign(row.size(), LegacyValue{});
    for (std::size_t j = 0; j < row.size(); ++j) values[j] = legacy_value(j, row[j]);
    return 0;
  }
  int TavlMessageFetch(std::uint16_t, std::int32_t* number, std::int16_t* level,
                       char** text) override {
    if (lost_) return TAVL_LEGACY_NO_MORE;
    if (legacy_messages_.empty()) return result.broken_message_stack ? 9 : TAVL_LEGACY_NO_MORE;
    legacy_text_ = legacy_messages_.front().text;
    *number = legacy_messages_.front().number;
    *level = static_cast<std::int16_t>(legacy_messages_.front().level);
    *text = legacy_text_.data();
    legacy_messages_.erase(legacy_messages_.begin());
    return 0;
  }

 private:
  struct Buffer {
    char* bytes;
    std::uint32_t row_size;
    TavLFormatCallback format;
    const std::int32_t* type;
  };
  union LegacyValue {
    std::int32_t i32;
    std::uint32_t u32;
    std::int16_t i16;
    std::uint16_t u16;
    double number;
    const char* text;
  };

  // Copies a name into a 64-byte field; a name of 64 bytes or more leaves no terminator.
  static void copy_name(char (&field)[64], const std::string& name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
  }
  int log(const std::string& call) {
    calls.push_back(call);
    return 0;
  }
  // Whether this call of `function` fails; `status` is then its answer. A lost session
  // answers 110 a hundred times, then as a table at its end: a caller that took 110 for
  // a row or a message ends all the same, having printed it a hundred times.
  bool fails(const std::string& function, int& status) {
    if (lost_ && ++lost_calls_ <= 100) {
      status = TAVL_STATUS_INVALID_SESSION;
      return true;
    }
    if (lost_) {
      status = function == "TavlOutputNextRecord" ? TAVL_LEGACY_NO_MORE
               : function == "TavLMessageFetch"   ? TAVL_STATUS_NO_MORE_MESSAGES
                                                  : 1;
      return true;
    }
    if (function != failure.function || ++failure_count_ != failure.call) return false;
    status = failure.status;
    lost_ = failure.lost;
    return true;
  }
  void show_head() {
    if (record_ == nullptr) return;
    if (pending_.empty()) {
      record_->level = TAVL_STATUS_NO_MORE_MESSAGES;
      return;
    }
    record_->level = pending_.front().level;
    record_->number = pending_.front().number;
    std::memset(record_->text, 0, sizeof record_->text);
    std::strncpy(record_->text, pending_.front().text.c_str(), sizeof record_->text - 1);
  }
  void make_pending(FakeWhen when) {
    bool was_empty = pending_.empty();
    auto [first, last] = result.messages.equal_range(when);
    for (auto it = first; it != last; ++it) pending_.push_back(it->second);
    if (was_empty) show_head();
  }
  void write_slot(std::size_t column, std::uint32_t slot) {
    const Buffer& b = buffers_[column];
    const FakeValue& value = result.rows[next_row_][column];
    char* out = b.bytes + static_cast<std::size_t>(slot) * b.row_size;
    unsigned char flag = 0;
    const void* address = nullptr;
    if (const bool* v = std::get_if<bool>(&value)) {
      flag = *v ? 1 : 0;
      address = &flag;
    } else if (const double* d = std::get_if<double>(&value)) {
      address = d;
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
      address = s->c_str();
    }
    b.format(address, out, b.row_size, b.type);
  }
  // A number in an integer type's range, as the library stores it (NaN gives 0).
  template <typename T>
  static T clamped(double d) {
    if (!(d > static_cast<double>(std::numeric_limits<T>::min()))) {
      return d == d ? std::numeric_limits<T>::min() : T{0};
    }
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) {
      return std::numeric_limits<T>::max();
    }
    return static_cast<T>(d);
  }
  // A boolean is stored as 1 or 0 in a number column.
  void* legacy_value(std::size_t j, const FakeValue& value) {
    LegacyValue& slot = legacy_values_[j];
    std::int32_t type = result.columns[j].type;
    if (std::holds_alternative<std::monostate>(value)) {
      if (!result.null_texts_as_pointers) return nullptr;
      slot.text = nullptr;
      return &slot.text;
    }
    if (const std::string* s = std::get_if<std::string>(&value)) {
      slot.text = s->c_str();
      return &slot.text;
    }
    const bool* flag = std::get_if<bool>(&value);
    double d = flag != nullptr ? (*flag ? 1.0 : 0.0) : std::get<double>(value);
    switch (type) {
      case 0:
      case 1:
        slot.i32 = clamped<std::int32_t>(d);
        break;
      case 2:
        slot.u32 = clamped<std::uint32_t>(d);
        break;
      case 3:
        slot.i16 = clamped<std::int16_t>(d);
        break;
      case 4:
        slot.u16 = clamped<std::uint16_t>(d);
        break;
      default:
        slot.number = d;
        break;
    }
    return &slot;
  }

  TavLSessionState* record_ = nullptr;
  int failure_count_ = 0;  // calls of the failure's function so far
  bool lost_ = false;      // the session is lost
  int lost_calls_ = 0;     // calls answered 110 since
  std::vector<FakeMessage> pending_;
  std::vector<Buffer> buffers_;
  std::size_t next_row_ = 0;
  int batch_ = 0;
  std::vector<FakeMessage> legacy_messages_;
  std::string legacy_text_;
  std::vector<TavlColumnDescriptor> legacy_descriptors_;
  std::vector<LegacyValue> legacy_values_;
};

// A sink that keeps what reaches the console and what reaches the spool file apart.
class RecordingSink final : public TextSink {
 public:
  std::string console;
  std::string spool;
  // Run by the fatal exit after its line is recorded; must not return (a fuzz target
  // throws). Null: the process ends as the shell's would.
  void (*fatal_end)() = nullptr;
  void print(std::string_view text, bool spool_only) override {
    if (!spool_only) console += text;
    spool += text;
  }
  [[noreturn]] void fatal(std::string_view message) override {
    print(fatal_line(message), false);
    if (fatal_end != nullptr) fatal_end();
    std::exit(kExitFailure);
  }
};

// A console that types the given key codes and records the echo; -1 after the last.
class ScriptedConsole final : public Console {
 public:
  explicit ScriptedConsole(std::vector<int> codes, bool terminal = true)
      : codes_(std::move(codes)), terminal_(terminal) {}
  std::string echoed;     // asterisks and backspace echo
  std::string line_ends;  // the line breaks written after each entry
  int entries = 0;        // entries begun

  bool begin_entry() override {
    ++entries;
    return terminal_;
  }
  void end_entry() override {}
  int read_code() override {
    if (next_ >= codes_.size()) return -1;
    return codes_[next_++];
  }
  void echo(std::string_view text) override { echoed += text; }
  void end_line() override { line_ends += "\n"; }

 private:
  std::vector<int> codes_;
  std::size_t next_ = 0;
  bool terminal_;
};

// Key codes for a typed text followed by Enter.
inline std::vector<int> typed(std::string_view text) {
  std::vector<int> codes(text.begin(), text.end());
  codes.push_back(13);
  return codes;
}

}  // namespace tsh::fake
