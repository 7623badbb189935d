// The binding of the client-library gateway to the libraries linked into the shell.
#include "server/client_library.h"

#include "base/output.h"

namespace tsh {
namespace {

// Forwards every method to the C function of the same name in the linked libraries, with the
// arguments in the order given. It holds no state of its own, so one shared object serves all
// callers.
class LinkedClientLibrary final : public ClientLibrary {
 public:
  // The :: prefix names the global C function; without it the call would resolve to this member
  // and recurse forever. flush_output runs first in every method, so text the shell has already
  // produced is not held back while the call waits on the server.
  int QubInit(const QubInitRecord* init, QubInstance* instance) override {
    flush_output();
    return ::QubInit(init, instance);
  }
  // Status, count, list and context come back through the library's own return value and
  // out-pointers, untouched here.
  int QubLogin(QubInstance instance, const char* host, const char* user, const char* password,
               std::int32_t* count, void** list, QubContext* context) override {
    flush_output();
    return ::QubLogin(instance, host, user, password, count, list, context);
  }
  int QubLoginSetPassword(QubInstance instance, const char* host, const char* user,
                          const char* old_password, const char* new_password, std::int32_t* count,
                          void** list, QubContext* context) override {
    flush_output();
    return ::QubLoginSetPassword(instance, host, user, old_password, new_password, count, list,
                                 context);
  }
  int QubGetVersion(QubContext context, std::int32_t* release, std::int32_t* version,
                    std::int32_t* revision) override {
    flush_output();
    return ::QubGetVersion(context, release, version, revision);
  }
  int QubLogout(QubContext context) override {
    flush_output();
    return ::QubLogout(context);
  }
  // The list pointer passes through as given; nothing here records or frees lists.
  int QubFree(QubInstance instance, void* list) override {
    flush_output();
    return ::QubFree(instance, list);
  }
  int QubTerm(QubInstance instance) override {
    flush_output();
    return ::QubTerm(instance);
  }
  // Calls of the current library (TavL) and the legacy one (Tavl) differ in name only by the case
  // of one letter. Mixing them up still compiles wherever the argument lists agree, as they do for
  // SessionDestroy.
  int TavLInit(const unsigned char* init_block) override {
    flush_output();
    return ::TavLInit(init_block);
  }
  int TavLTerm() override {
    flush_output();
    return ::TavLTerm();
  }
  // The host comes first here, while the legacy TavlSessionCreate takes user, password, host. Each
  // is passed on in its own order.
  int TavLSessionCreate(const char* host, const char* user, const char* password,
                        TavLSessionState* state, std::uint16_t* session) override {
    flush_output();
    return ::TavLSessionCreate(host, user, password, state, session);
  }
  int TavLSessionDestroy(std::uint16_t session) override {
    flush_output();
    return ::TavLSessionDestroy(session);
  }
  int TavLExec(std::uint16_t session, const char* statement, std::int32_t flags) override {
    flush_output();
    return ::TavLExec(session, statement, flags);
  }
  int TavLOutputDescribe(std::uint16_t session, std::int32_t first_column,
                         std::uint32_t column_count, TavLColumnDescriptor* descriptors) override {
    flush_output();
    return ::TavLOutputDescribe(session, first_column, column_count, descriptors);
  }
  // The buffer, format callback and column_type pointer are handed over unchanged, and this layer
  // keeps no copy of any of them.
  int TavLColumnDefine(std::uint16_t session, std::uint32_t column, char* buffer,
                       std::uint32_t row_size, std::int32_t data_type, std::int32_t row_count,
                       TavLFormatCallback format, const std::int32_t* column_type) override {
    flush_output();
    return ::TavLColumnDefine(session, column, buffer, row_size, data_type, row_count, format,
                              column_type);
  }
  int TavLOutputFetch(std::uint16_t session, std::int32_t flags) override {
    flush_output();
    return ::TavLOutputFetch(session, flags);
  }
  int TavLMessageFetch(std::uint16_t session) override {
    flush_output();
    return ::TavLMessageFetch(session);
  }
  int TavlStart() override {
    flush_output();
    return ::TavlStart();
  }
  int TavlStop() override {
    flush_output();
    return ::TavlStop();
  }
  int TavlSessionCreate(const char* user, const char* password, const char* host,
                        std::uint16_t* session) override {
    flush_output();
    return ::TavlSessionCreate(user, password, host, session);
  }
  int TavlChangePassword(const char* host, const char* user, const char* old_password,
                         const char* new_password, std::uint16_t* session) override {
    flush_output();
    return ::TavlChangePassword(host, user, old_password, new_password, session);
  }
  int TavlSessionDestroy(std::uint16_t session) override {
    flush_output();
    return ::TavlSessionDestroy(session);
  }
  int TavlExec(std::uint16_t session, const char* statement) override {
    flush_output();
    return ::TavlExec(session, statement);
  }
  int TavlOutputSize(std::uint16_t session, std::uint32_t* column_count,
                     std::uint32_t* rows) override {
    flush_output();
    return ::TavlOutputSize(session, column_count, rows);
  }
  int TavlOutputDescribe(std::uint16_t session, TavlColumnDescriptor** descriptors) override {
    flush_output();
    return ::TavlOutputDescribe(session, descriptors);
  }
  int TavlOutputNextRecord(std::uint16_t session, void** values) override {
    flush_output();
    return ::TavlOutputNextRecord(session, values);
  }
  int TavlMessageFetch(std::uint16_t session, std::int32_t* number, std::int16_t* level,
                       char** text) override {
    flush_output();
    return ::TavlMessageFetch(session, number, level, text);
  }
};

}  // namespace

// A function-local static: built on the first call (thread-safe since C++11), it lives until the
// program exits. Every caller gets the same object and must not delete it.
ClientLibrary& linked_client_library() {
  static LinkedClientLibrary library;
  return library;
}

}  // namespace tsh
