// Binding of the client-library gateway, in one place for both ways: to the libraries
// linked into the shell, or to shared libraries named at start-up (every function looked
// up in its own library file before anything is called). Either way the bound library
// calls through a table of addresses, flushing the output before every call.
#include "server/dynamic_client_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/output.h"

namespace tsh {
namespace {

enum LibraryFileIndex : std::size_t { kCore, kCurrent, kLegacy };

// Every function of the gateway with the file that exports it: the one list from which
// the slots, the names and the call types are made.
// clang-format off
#define TSH_CLIENT_FUNCTIONS(X)                                                            \
  X(QubInit, kCore) X(QubLogin, kCore) X(QubLoginSetPassword, kCore)                       \
  X(QubGetVersion, kCore) X(QubLogout, kCore) X(QubFree, kCore) X(QubTerm, kCore)          \
  X(TavLInit, kCurrent) X(TavLTerm, kCurrent) X(TavLSessionCreate, kCurrent)               \
  X(TavLSessionDestroy, kCurrent) X(TavLExec, kCurrent) X(TavLOutputDescribe, kCurrent)    \
  X(TavLColumnDefine, kCurrent) X(TavLOutputFetch, kCurrent) X(TavLMessageFetch, kCurrent) \
  X(TavlStart, kLegacy) X(TavlStop, kLegacy) X(TavlSessionCreate, kLegacy)                 \
  X(TavlChangePassword, kLegacy) X(TavlSessionDestroy, kLegacy) X(TavlExec, kLegacy)       \
  X(TavlOutputSize, kLegacy) X(TavlOutputDescribe, kLegacy)                                \
  X(TavlOutputNextRecord, kLegacy) X(TavlMessageFetch, kLegacy)
// clang-format on

// Where each function's address is kept.
enum Slot : std::size_t {
#define TSH_SLOT(name, file) k##name,
  TSH_CLIENT_FUNCTIONS(TSH_SLOT)
#undef TSH_SLOT
      kSlotCount
};

constexpr std::array<ClientFunction, kSlotCount> kFunctions = {{
#define TSH_ENTRY(name, file) {#name, file},
    TSH_CLIENT_FUNCTIONS(TSH_ENTRY)
#undef TSH_ENTRY
}};

// The C type of the function kept in a slot, taken from the library's header.
template <Slot slot>
struct SlotFunction;
#define TSH_SLOT_TYPE(name, file)  \
  template <>                      \
  struct SlotFunction<k##name> {   \
    using type = decltype(::name); \
  };
TSH_CLIENT_FUNCTIONS(TSH_SLOT_TYPE)
#undef TSH_SLOT_TYPE

using Addresses = std::array<void*, kSlotCount>;

// A library loaded by the dynamic loader, unloaded when no longer needed.
struct LoaderClose {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using LoadedLibrary = std::unique_ptr<void, LoaderClose>;
using LoadedLibraries = std::array<LoadedLibrary, kClientLibraryFiles.size()>;

// The gateway bound to a table of functions: each call flushes the output first, since
// any call may wait on the server. Its libraries (none when linked) are never unloaded:
// what they keep (their state, their exit handlers) stays valid until the process ends.
class BoundClientLibrary final : public ClientLibrary {
 public:
  BoundClientLibrary(LoadedLibraries libraries, const Addresses& addresses, TextSink& out)
      : libraries_(std::move(libraries)), addresses_(addresses), out_(out) {}
  ~BoundClientLibrary() override {
    for (LoadedLibrary& library : libraries_) static_cast<void>(library.release());
  }
  BoundClientLibrary(const BoundClientLibrary&) = delete;
  BoundClientLibrary& operator=(const BoundClientLibrary&) = delete;

  int QubInit(const QubInitRecord* init, QubInstance* instance) override {
    return call<kQubInit>(init, instance);
  }
  int QubLogin(QubInstance instance, const char* host, const char* user, const char* password,
               std::int32_t* count, void** list, QubContext* context) override {
    return call<kQubLogin>(instance, host, user, password, count, list, context);
  }
  int QubLoginSetPassword(QubInstance instance, const char* host, const char* user,
                          const char* old_password, const char* new_password, std::int32_t* count,
                          void** list, QubContext* context) override {
    return call<kQubLoginSetPassword>(instance, host, user, old_password, new_password, count, list,
                                      context);
  }
  int QubGetVersion(QubContext context, std::int32_t* release, std::int32_t* version,
                    std::int32_t* revision) override {
    return call<kQubGetVersion>(context, release, version, revision);
  }
  int QubLogout(QubContext context) override { return call<kQubLogout>(context); }
  int QubFree(QubInstance instance, void* list) override { return call<kQubFree>(instance, list); }
  int QubTerm(QubInstance instance) override { return call<kQubTerm>(instance); }
  int TavLInit(const unsigned char* init_block) override { return call<kTavLInit>(init_block); }
  int TavLTerm() override { return call<kTavLTerm>(); }
  int TavLSessionCreate(const char* host, const char* user, const char* password,
                        TavLSessionState* state, std::uint16_t* session) override {
    return call<kTavLSessionCreate>(host, user, password, state, session);
  }
  int TavLSessionDestroy(std::uint16_t session) override {
    return call<kTavLSessionDestroy>(session);
  }
  int TavLExec(std::uint16_t session, const char* statement, std::int32_t flags) override {
    return call<kTavLExec>(session, statement, flags);
  }
  int TavLOutputDescribe(std::uint16_t session, std::int32_t first_column,
                         std::uint32_t column_count, TavLColumnDescriptor* descriptors) override {
    return call<kTavLOutputDescribe>(session, first_column, column_count, descriptors);
  }
  int TavLColumnDefine(std::uint16_t session, std::uint32_t column, char* buffer,
                       std::uint32_t row_size, std::int32_t data_type, std::int32_t row_count,
                       TavLFormatCallback format, const std::int32_t* column_type) override {
    return call<kTavLColumnDefine>(session, column, buffer, row_size, data_type, row_count, format,
                                   column_type);
  }
  int TavLOutputFetch(std::uint16_t session, std::int32_t flags) override {
    return call<kTavLOutputFetch>(session, flags);
  }
  int TavLMessageFetch(std::uint16_t session) override { return call<kTavLMessageFetch>(session); }
  int TavlStart() override { return call<kTavlStart>(); }
  int TavlStop() override { return call<kTavlStop>(); }
  int TavlSessionCreate(const char* user, const char* password, const char* host,
                        std::uint16_t* session) override {
    return call<kTavlSessionCreate>(user, password, host, session);
  }
  int TavlChangePassword(const char* host, const char* user, const char* old_password,
                         const char* new_password, std::uint16_t* session) override {
    return call<kTavlChangePassword>(host, user, old_password, new_password, session);
  }
  int TavlSessionDestroy(std::uint16_t session) override {
    return call<kTavlSessionDestroy>(session);
  }
  int TavlExec(std::uint16_t session, const char* statement) override {
    return call<kTavlExec>(session, statement);
  }
  int TavlOutputSize(std::uint16_t session, std::uint32_t* column_count,
                     std::uint32_t* rows) override {
    return call<kTavlOutputSize>(session, column_count, rows);
  }
  int TavlOutputDescribe(std::uint16_t session, TavlColumnDescriptor** descriptors) override {
    return call<kTavlOutputDescribe>(session, descriptors);
  }
  int TavlOutputNextRecord(std::uint16_t session, void** values) override {
    return call<kTavlOutputNextRecord>(session, values);
  }
  int TavlMessageFetch(std::uint16_t session, std::int32_t* number, std::int16_t* level,
                       char** text) override {
    return call<kTavlMessageFetch>(session, number, level, text);
  }

 private:
  // Flushes the output, then calls the function in `slot` with its own C type.
  template <Slot slot, typename... Args>
  int call(Args... args) {
    out_.flush();
    auto* function = reinterpret_cast<typename SlotFunction<slot>::type*>(addresses_[slot]);
    return function(args...);
  }

  LoadedLibraries libraries_;
  Addresses addresses_;
  TextSink& out_;  // flushed before every call: the library may wait
};

// The functions of the libraries linked into the shell, in their slots.
Addresses linked_addresses() {
  return {{
#define TSH_LINKED(name, file) reinterpret_cast<void*>(&::name),
      TSH_CLIENT_FUNCTIONS(TSH_LINKED)
#undef TSH_LINKED
  }};
}

// The dynamic loader as the source of the functions: the files of one directory.
class LoaderSymbolSource final : public SymbolSource {
 public:
  explicit LoaderSymbolSource(const std::string& directory) : directory_(directory) {}

  std::string load(std::size_t file) override {
    std::string path = directory_ + "/" + kClientLibraryFiles[file];
    libraries_[file].reset(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (libraries_[file]) return {};
    const char* error = ::dlerror();
    return loader_error_about(error != nullptr ? error : "unknown error", path);
  }
  void* find(std::size_t file, const char* function) override {
    return ::dlsym(libraries_[file].get(), function);
  }

  // Hands the loaded libraries over to the bound library.
  LoadedLibraries take_libraries() { return std::move(libraries_); }

 private:
  std::string directory_;
  LoadedLibraries libraries_;
};

// Why `directory` cannot hold the libraries, or empty when it is a directory.
std::string directory_problem(const std::string& directory) {
  std::error_code error;
  if (std::filesystem::is_directory(directory, error)) return {};
  if (!error) error = std::make_error_code(std::errc::not_a_directory);
  return error.message();
}

// "missing function NAME" or "missing functions NAME, NAME, ...".
std::string missing_line(const std::vector<const char*>& names) {
  std::string line = names.size() == 1 ? "missing function " : "missing functions ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ", ";
    line += names[i];
  }
  return line;
}

}  // namespace

std::span<const ClientFunction> client_functions() { return kFunctions; }

std::string collect_client_functions(SymbolSource& source, std::span<void*> addresses) {
  std::string problems;
  auto add_problem = [&problems](const std::string& problem) {
    problems += problems.empty() ? problem : "; " + problem;
  };
  std::array<bool, kClientLibraryFiles.size()> loaded{};
  for (std::size_t file = 0; file < kClientLibraryFiles.size(); ++file) {
    std::string why = source.load(file);
    loaded[file] = why.empty();
    if (!loaded[file])
      add_problem(std::string("cannot load ") + kClientLibraryFiles[file] + ": " + why);
  }
  std::vector<const char*> missing;
  for (std::size_t slot = 0; slot < kFunctions.size() && slot < addresses.size(); ++slot) {
    const ClientFunction& function = kFunctions[slot];
    addresses[slot] = loaded[function.file] ? source.find(function.file, function.name) : nullptr;
    if (loaded[function.file] && addresses[slot] == nullptr) missing.push_back(function.name);
  }
  if (!missing.empty()) add_problem(missing_line(missing));
  return problems;
}

std::string loader_error_about(std::string_view error, std::string_view path) {
  if (error.size() > path.size() && error.substr(0, path.size()) == path &&
      error.substr(path.size(), 2) == ": ") {
    error.remove_prefix(path.size() + 2);
  }
  return std::string(error);
}

std::unique_ptr<ClientLibrary> load_client_libraries(const std::string& directory, TextSink& out,
                                                     std::string& problem) {
  problem = directory_problem(directory);
  if (!problem.empty()) return nullptr;
  LoaderSymbolSource source(directory);
  Addresses addresses{};
  problem = collect_client_functions(source, addresses);
  if (!problem.empty()) return nullptr;
  return std::make_unique<BoundClientLibrary>(source.take_libraries(), addresses, out);
}

std::unique_ptr<ClientLibrary> bound_client_library(TextSink& out) {
  const char* directory = std::getenv(kClientLibrariesVariable);
  if (directory == nullptr || *directory == '\0') return linked_client_library(out);
  std::string problem;
  std::unique_ptr<ClientLibrary> library = load_client_libraries(directory, out, problem);
  if (!library) out.fatal(std::string("Client libraries in ") + directory + ": " + problem);
  return library;
}

std::unique_ptr<ClientLibrary> linked_client_library(TextSink& out) {
  return std::make_unique<BoundClientLibrary>(LoadedLibraries{}, linked_addresses(), out);
}

}  // namespace tsh
