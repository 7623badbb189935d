// The three client libraries with one call made to fail, for the fault campaign
// (tests/faults/fault_campaign.py); built into lib/qubsim-faults/ of the build tree, never
// installed. Every call is counted and passed on to the simulated libraries of
// lib/qubsim/libqubsim.so, except call number TSH_FAULT_CALL, which fails the way
// TSH_FAULT_MODE names: a way the libraries' contract lets the shell see (an error status,
// a refused or impossible session, a session the server lost, a null list, text or value).
// TSH_FAULT_COUNT=FILE writes, at exit, one line per call: its function and the modes it
// can fail in. Only this library reads these variables; the shell holds no trace of them.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clientlib/libtavl.h"
#include "clientlib/qubapi.h"
#include "clientlib/qubtavl.h"

namespace {

// The ways a call can fail; each function has its own list (kModes).
enum class Mode {
  error,            // an error status, nothing done
  refused,          // a session creation refused, with a level-2 message
  no_free_session,  // a session creation: no free session on the server
  invalid_session,  // the server lost the session: this call and every later one say 110
  null_list,        // a core login that hands out no list
  null_text,        // a legacy message without text
  null_values,      // a batch or record whose values are all null
};

struct ModeName {
  Mode mode;
  const char* name;
};
constexpr ModeName kModeNames[] = {
    {Mode::error, "error"},
    {Mode::refused, "refused"},
    {Mode::no_free_session, "no_free_session"},
    {Mode::invalid_session, "invalid_session"},
    {Mode::null_list, "null_list"},
    {Mode::null_text, "null_text"},
    {Mode::null_values, "null_values"},
};

// Every function with the modes it fails in, first the one the sample takes first.
// clang-format off
#define TSH_FAULT_FUNCTIONS(X)                                                   \
  X(QubInit, "error") X(QubLogin, "error,null_list")                             \
  X(QubLoginSetPassword, "error,null_list") X(QubGetVersion, "error")            \
  X(QubLogout, "error") X(QubFree, "error") X(QubTerm, "error")                  \
  X(TavLInit, "error") X(TavLTerm, "error")                                      \
  X(TavLSessionCreate, "refused,no_free_session") X(TavLSessionDestroy, "error") \
  X(TavLExec, "error") X(TavLOutputDescribe, "error") X(TavLColumnDefine, "error") \
  X(TavLOutputFetch, "invalid_session,error,null_values")                        \
  X(TavLMessageFetch, "invalid_session")                                         \
  X(TavlStart, "error") X(TavlStop, "error")                                     \
  X(TavlSessionCreate, "refused,no_free_session") X(TavlChangePassword, "refused") \
  X(TavlSessionDestroy, "error") X(TavlExec, "error") X(TavlOutputSize, "error")  \
  X(TavlOutputDescribe, "error") X(TavlOutputNextRecord, "invalid_session,null_values") \
  X(TavlMessageFetch, "error,null_text")
// clang-format on

enum Function : std::size_t {
#define TSH_FAULT_ENUM(name, modes) k##name,
  TSH_FAULT_FUNCTIONS(TSH_FAULT_ENUM)
#undef TSH_FAULT_ENUM
      kFunctionCount
};

struct FunctionInfo {
  const char* name;
  const char* modes;
};
constexpr FunctionInfo kFunctions[kFunctionCount] = {
#define TSH_FAULT_INFO(name, modes) {#name, modes},
    TSH_FAULT_FUNCTIONS(TSH_FAULT_INFO)
#undef TSH_FAULT_INFO
};

// What an injected failure tells in a message, where the contract carries one.
constexpr std::int32_t kInjectedNumber = 1059990;
constexpr std::int16_t kErrorLevel = 2;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "client_library_faults: %s\n", why.c_str());
  std::abort();
}

// The simulated libraries, loaded on the first call.
class Simulated {
 public:
  template <typename F>
  F* get(const char* name) {
    if (handle_ == nullptr) {
      handle_ = ::dlopen(TSH_FAULTS_SIMULATED, RTLD_NOW | RTLD_LOCAL);
      if (handle_ == nullptr) give_up(std::string("cannot load ") + TSH_FAULTS_SIMULATED);
    }
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) give_up(std::string("no function ") + name);
    return reinterpret_cast<F*>(address);
  }

 private:
  void* handle_ = nullptr;
};

// A message the legacy library delivers before the simulated one's (the one of a failure
// injected at a creation or a statement).
struct LegacyMessage {
  std::int32_t number;
  std::string text;
};

class Faults {
 public:
  Faults() {
    const char* call = std::getenv("TSH_FAULT_CALL");
    if (call != nullptr && *call != '\0') fault_call_ = std::strtol(call, nullptr, 10);
    const char* mode = std::getenv("TSH_FAULT_MODE");
    mode_name_ = mode != nullptr && *mode != '\0' ? mode : "";
    const char* count = std::getenv("TSH_FAULT_COUNT");
    if (count != nullptr && *count != '\0') count_path_ = count;
  }
  // Writes the count file, once.
  void write_count() {
    if (count_path_.empty()) return;
    std::FILE* file = std::fopen(count_path_.c_str(), "we");
    if (file == nullptr) return;
    for (Function f : calls_)
      std::fprintf(file, "%s %s\n", kFunctions[f].name, kFunctions[f].modes);
    std::fclose(file);
    count_path_.clear();
  }

  // Counts a call of `function`; the way it fails when it is the one to fail.
  std::optional<Mode> take(Function function) {
    ++count_;
    if (!count_path_.empty()) calls_.push_back(function);
    if (count_ != fault_call_) return std::nullopt;
    return named_mode(function);
  }

  Simulated simulated;
  std::map<std::uint16_t, TavLSessionState*> records;     // current sessions' records
  TavLSessionState* refused_record = nullptr;             // of the refusal made here: session 0
  std::map<std::uint16_t, LegacyMessage> legacy_pending;  // injected legacy messages
  std::set<std::uint16_t> legacy_failed;                  // legacy sessions whose statement failed
  std::map<std::uint16_t, std::uint32_t> legacy_columns;  // columns of a legacy table
  std::string legacy_text;                    // text of the last injected legacy message
  TavLFormatCallback shell_format = nullptr;  // the callback the shell defined columns with
  bool null_values = false;                   // this fetch hands null values to it

 private:
  Mode named_mode(Function function) const {
    std::string modes = std::string(",") + kFunctions[function].modes + ",";
    std::string name = mode_name_.empty() ? modes.substr(1, modes.find(',', 1) - 1) : mode_name_;
    if (modes.find("," + name + ",") == std::string::npos) {
      give_up(std::string(kFunctions[function].name) + " has no mode " + name);
    }
    for (const ModeName& known : kModeNames) {
      if (name == known.name) return known.mode;
    }
    give_up("unknown mode " + name);
  }

  long count_ = 0;
  long fault_call_ = 0;
  std::string mode_name_;
  std::string count_path_;
  std::vector<Function> calls_;
};

Faults& faults() {
  static Faults* state = new Faults;  // lives until the end: calls may come late
  return *state;
}

// Writes the count file last, when the shell calls nothing any more.
__attribute__((destructor)) void write_count() { faults().write_count(); }

#define TSH_SIMULATED(name) faults().simulated.get<decltype(::name)>(#name)

void write_record_message(TavLSessionState* record, std::int32_t level, std::int32_t number,
                          const std::string& text) {
  if (record == nullptr) return;
  record->level = level;
  record->number = number;
  std::memset(record->text, 0, sizeof record->text);
  std::strncpy(record->text, text.c_str(), sizeof record->text - 1);
  record->column_count = 0;
  record->batch_row_count = 0;
}

std::string injected_text(const char* function) {
  return std::string("Injected failure of ") + function;
}

// The format callback the simulated library calls: the shell's, with a null value while
// a fetch hands out null values.
int format_through(const void* value, char* output, std::uint32_t output_size,
                   const std::int32_t* type) {
  Faults& f = faults();
  return f.shell_format(f.null_values ? nullptr : value, output, output_size, type);
}

// Lost on the server: the session is destroyed there, uncounted.
void lose_current_session(std::uint16_t session) {
  TSH_SIMULATED(TavLSessionDestroy)(session);
  faults().records.erase(session);
}
void lose_legacy_session(std::uint16_t session) { TSH_SIMULATED(TavlSessionDestroy)(session); }

}  // namespace

extern "C" {

int QubInit(const QubInitRecord* init, QubInstance* instance) {
  if (faults().take(kQubInit)) {
    if (instance != nullptr) *instance = nullptr;
    return 2;
  }
  return TSH_SIMULATED(QubInit)(init, instance);
}

}  // extern "C"

namespace {

// Both core logins: an error status (1051022, the server could not be asked) with nothing
// handed out, or a login that hands out no list.
template <typename Login>
int core_login(Function function, std::int32_t* count, void** list, QubContext* context,
               Login login) {
  std::optional<Mode> mode = faults().take(function);
  if (mode == Mode::error) {
    if (count != nullptr) *count = 0;
    if (list != nullptr) *list = nullptr;
    if (context != nullptr) *context = nullptr;
    return 1051022;
  }
  int result = login();
  // The simulated library keeps the list with the instance, which QubTerm releases.
  if (mode == Mode::null_list && list != nullptr) *list = nullptr;
  return result;
}

// A call that fails with an error status and does nothing else, or is passed on.
template <typename Call>
int failing_with(Function function, int status, Call call) {
  if (faults().take(function)) return status;
  return call();
}

}  // namespace

extern "C" {

int QubLogin(QubInstance instance, const char* host, const char* user, const char* password,
             int32_t* count, void** list, QubContext* context) {
  return core_login(kQubLogin, count, list, context, [&] {
    return TSH_SIMULATED(QubLogin)(instance, host, user, password, count, list, context);
  });
}

int QubLoginSetPassword(QubInstance instance, const char* host, const char* user,
                        const char* old_password, const char* new_password, int32_t* count,
                        void** list, QubContext* context) {
  return core_login(kQubLoginSetPassword, count, list, context, [&] {
    return TSH_SIMULATED(QubLoginSetPassword)(instance, host, user, old_password, new_password,
                                              count, list, context);
  });
}

int QubGetVersion(QubContext context, int32_t* release, int32_t* version, int32_t* revision) {
  return failing_with(kQubGetVersion, 2, [&] {
    return TSH_SIMULATED(QubGetVersion)(context, release, version, revision);
  });
}

int QubLogout(QubContext context) {
  return failing_with(kQubLogout, 2, [&] { return TSH_SIMULATED(QubLogout)(context); });
}

int QubFree(QubInstance instance, void* list) {
  return failing_with(kQubFree, 2, [&] { return TSH_SIMULATED(QubFree)(instance, list); });
}

int QubTerm(QubInstance instance) {
  return failing_with(kQubTerm, 2, [&] { return TSH_SIMULATED(QubTerm)(instance); });
}

int TavLInit(const unsigned char* init_block) {
  return failing_with(kTavLInit, 2, [&] { return TSH_SIMULATED(TavLInit)(init_block); });
}

int TavLTerm(void) {
  return failing_with(kTavLTerm, 2, [&] { return TSH_SIMULATED(TavLTerm)(); });
}

int TavLSessionCreate(const char* host, const char* user, const char* password,
                      TavLSessionState* record, uint16_t* session) {
  std::optional<Mode> mode = faults().take(kTavLSessionCreate);
  if (mode) {
    if (session != nullptr) *session = 0;
    // Session 0 only delivers this message, as a message-only session would.
    faults().refused_record = record;
    if (mode == Mode::no_free_session) {
      write_record_message(
          record, kErrorLevel, TAVL_STATUS_NO_FREE_SESSION,
          std::string("No free session on the server at ") + (host != nullptr ? host : ""));
    } else {
      write_record_message(record, kErrorLevel, kInjectedNumber,
                           injected_text("TavLSessionCreate"));
    }
    return 2;
  }
  int result = TSH_SIMULATED(TavLSessionCreate)(host, user, password, record, session);
  if (session != nullptr && *session != 0) faults().records[*session] = record;
  return result;
}

int TavLSessionDestroy(uint16_t session) {
  return failing_with(kTavLSessionDestroy, 2, [&] {
    faults().records.erase(session);
    return TSH_SIMULATED(TavLSessionDestroy)(session);
  });
}

int TavLExec(uint16_t session, const char* statement, int32_t flags) {
  if (faults().take(kTavLExec)) {
    auto found = faults().records.find(session);
    if (found != faults().records.end()) {
      write_record_message(found->second, kErrorLevel, kInjectedNumber, injected_text("TavLExec"));
    }
    return 2;
  }
  return TSH_SIMULATED(TavLExec)(session, statement, flags);
}

int TavLOutputDescribe(uint16_t session, int32_t first_column, uint32_t column_count,
                       TavLColumnDescriptor* descriptors) {
  return failing_with(kTavLOutputDescribe, 2, [&] {
    return TSH_SIMULATED(TavLOutputDescribe)(session, first_column, column_count, descriptors);
  });
}

int TavLColumnDefine(uint16_t session, uint32_t column, char* buffer, uint32_t row_size,
                     int32_t data_type, int32_t row_count, TavLFormatCallback format,
                     const int32_t* column_type) {
  return failing_with(kTavLColumnDefine, 2, [&] {
    faults().shell_format = format;
    return TSH_SIMULATED(TavLColumnDefine)(session, column, buffer, row_size, data_type, row_count,
                                           format != nullptr ? format_through : nullptr,
                                           column_type);
  });
}

int TavLOutputFetch(uint16_t session, int32_t flags) {
  std::optional<Mode> mode = faults().take(kTavLOutputFetch);
  if (mode == Mode::invalid_session) {
    lose_current_session(session);
    return TAVL_STATUS_INVALID_SESSION;
  }
  if (mode == Mode::error) return 2;
  faults().null_values = mode == Mode::null_values;
  int result = TSH_SIMULATED(TavLOutputFetch)(session, flags);
  faults().null_values = false;
  return result;
}

int TavLMessageFetch(uint16_t session) {
  Faults& f = faults();
  if (f.take(kTavLMessageFetch)) {
    lose_current_session(session);
    return TAVL_STATUS_INVALID_SESSION;
  }
  if (session == 0 && f.refused_record != nullptr) {
    write_record_message(f.refused_record, TAVL_STATUS_NO_MORE_MESSAGES, 0, "");
    f.refused_record = nullptr;
    return TAVL_STATUS_NO_MORE_MESSAGES;
  }
  return TSH_SIMULATED(TavLMessageFetch)(session);
}

int TavlStart(void) {
  return failing_with(kTavlStart, 2, [&] { return TSH_SIMULATED(TavlStart)(); });
}

int TavlStop(void) {
  return failing_with(kTavlStop, 2, [&] { return TSH_SIMULATED(TavlStop)(); });
}

}  // extern "C"

namespace {

// Both legacy creations: refused (status 2 and a message on session 0, which only
// delivers it), or no free session; else passed on.
template <typename Create>
int legacy_creation(Function function, uint16_t* session, Create create) {
  std::optional<Mode> mode = faults().take(function);
  if (mode) {
    if (session != nullptr) *session = 0;
    if (mode == Mode::no_free_session) return TAVL_LEGACY_NO_FREE_SESSION;
    faults().legacy_pending[0] = {kInjectedNumber, injected_text(kFunctions[function].name)};
    return 2;
  }
  int result = create();
  if (session != nullptr) {
    faults().legacy_failed.erase(*session);
    faults().legacy_pending.erase(*session);
  }
  return result;
}

}  // namespace

extern "C" {

int TavlSessionCreate(const char* user, const char* password, const char* host, uint16_t* session) {
  return legacy_creation(kTavlSessionCreate, session, [&] {
    return TSH_SIMULATED(TavlSessionCreate)(user, password, host, session);
  });
}

int TavlChangePassword(const char* host, const char* user, const char* old_password,
                       const char* new_password, uint16_t* session) {
  return legacy_creation(kTavlChangePassword, session, [&] {
    return TSH_SIMULATED(TavlChangePassword)(host, user, old_password, new_password, session);
  });
}

int TavlSessionDestroy(uint16_t session) {
  return failing_with(kTavlSessionDestroy, 2, [&] {
    faults().legacy_failed.erase(session);
    faults().legacy_pending.erase(session);
    return TSH_SIMULATED(TavlSessionDestroy)(session);
  });
}

// A failed statement: status 2, one level-2 message, no table.
int TavlExec(uint16_t session, const char* statement) {
  Faults& f = faults();
  f.legacy_pending.erase(session);
  f.legacy_failed.erase(session);
  if (f.take(kTavlExec)) {
    f.legacy_failed.insert(session);
    f.legacy_pending[session] = {kInjectedNumber, injected_text("TavlExec")};
    return 2;
  }
  return TSH_SIMULATED(TavlExec)(session, statement);
}

int TavlOutputSize(uint16_t session, uint32_t* column_count, uint32_t* rows) {
  return failing_with(kTavlOutputSize, 2, [&] {
    if (faults().legacy_failed.count(session) != 0 && column_count != nullptr && rows != nullptr) {
      *column_count = 0;
      *rows = 0;
      return 0;
    }
    int result = TSH_SIMULATED(TavlOutputSize)(session, column_count, rows);
    if (result == 0 && column_count != nullptr) faults().legacy_columns[session] = *column_count;
    return result;
  });
}

int TavlOutputDescribe(uint16_t session, TavlColumnDescriptor** descriptors) {
  return failing_with(kTavlOutputDescribe, 2, [&] {
    if (faults().legacy_failed.count(session) != 0) {
      if (descriptors != nullptr) *descriptors = nullptr;
      return 2;
    }
    return TSH_SIMULATED(TavlOutputDescribe)(session, descriptors);
  });
}

int TavlOutputNextRecord(uint16_t session, void** values) {
  std::optional<Mode> mode = faults().take(kTavlOutputNextRecord);
  if (mode == Mode::invalid_session) {
    lose_legacy_session(session);
    return TAVL_STATUS_INVALID_SESSION;
  }
  if (faults().legacy_failed.count(session) != 0) return TAVL_LEGACY_NO_MORE;
  int result = TSH_SIMULATED(TavlOutputNextRecord)(session, values);
  if (mode == Mode::null_values && result == 0 && values != nullptr) {
    for (std::uint32_t j = 0; j < faults().legacy_columns[session]; ++j) values[j] = nullptr;
  }
  return result;
}

int TavlMessageFetch(uint16_t session, int32_t* number, int16_t* level, char** text) {
  Faults& f = faults();
  std::optional<Mode> mode = f.take(kTavlMessageFetch);
  if (mode == Mode::error) return 2;
  auto pending = f.legacy_pending.find(session);
  int result = TAVL_LEGACY_NO_MORE;
  if (pending != f.legacy_pending.end()) {
    f.legacy_text = pending->second.text;
    if (number != nullptr) *number = pending->second.number;
    if (level != nullptr) *level = kErrorLevel;
    if (text != nullptr) *text = f.legacy_text.data();
    f.legacy_pending.erase(pending);
    result = 0;
  } else if (f.legacy_failed.count(session) == 0) {
    result = TSH_SIMULATED(TavlMessageFetch)(session, number, level, text);
  }
  if (mode == Mode::null_text && result == 0 && text != nullptr) *text = nullptr;
  return result;
}

}  // extern "C"
