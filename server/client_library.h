// The one gateway to the server's three client libraries (core, current statement
// library, legacy statement library): every call the shell makes to them goes through
// this interface. The shell binds it to the linked libraries; unit tests to a fake.
#pragma once

#include <cstdint>
#include <memory>

#include "base/output.h"
#include "clientlib/libtavl.h"
#include "clientlib/qubapi.h"
#include "clientlib/qubtavl.h"

namespace tsh {

// The library functions the shell calls, with their C names and argument lists.
class ClientLibrary {
 public:
  virtual ~ClientLibrary() = default;

  // Core client library: the short login that tells the server's release.
  virtual int QubInit(const QubInitRecord* init, QubInstance* instance) = 0;
  virtual int QubLogin(QubInstance instance, const char* host, const char* user,
                       const char* password, std::int32_t* count, void** list,
                       QubContext* context) = 0;
  virtual int QubLoginSetPassword(QubInstance instance, const char* host, const char* user,
                                  const char* old_password, const char* new_password,
                                  std::int32_t* count, void** list, QubContext* context) = 0;
  virtual int QubGetVersion(QubContext context, std::int32_t* release, std::int32_t* version,
                            std::int32_t* revision) = 0;
  virtual int QubLogout(QubContext context) = 0;
  virtual int QubFree(QubInstance instance, void* list) = 0;
  virtual int QubTerm(QubInstance instance) = 0;

  // Current statement library (servers of release 6.5 and later).
  virtual int TavLInit(const unsigned char* init_block) = 0;
  virtual int TavLTerm() = 0;
  virtual int TavLSessionCreate(const char* host, const char* user, const char* password,
                                TavLSessionState* state, std::uint16_t* session) = 0;
  virtual int TavLSessionDestroy(std::uint16_t session) = 0;
  virtual int TavLExec(std::uint16_t session, const char* statement, std::int32_t flags) = 0;
  virtual int TavLOutputDescribe(std::uint16_t session, std::int32_t first_column,
                                 std::uint32_t column_count, TavLColumnDescriptor* descriptors) = 0;
  virtual int TavLColumnDefine(std::uint16_t session, std::uint32_t column, char* buffer,
                               std::uint32_t row_size, std::int32_t data_type,
                               std::int32_t row_count, TavLFormatCallback format,
                               const std::int32_t* column_type) = 0;
  virtual int TavLOutputFetch(std::uint16_t session, std::int32_t flags) = 0;
  virtual int TavLMessageFetch(std::uint16_t session) = 0;

  // Legacy statement library (servers below release 6.5).
  virtual int TavlStart() = 0;
  virtual int TavlStop() = 0;
  virtual int TavlSessionCreate(const char* user, const char* password, const char* host,
                                std::uint16_t* session) = 0;
  virtual int TavlChangePassword(const char* host, const char* user, const char* old_password,
                                 const char* new_password, std::uint16_t* session) = 0;
  virtual int TavlSessionDestroy(std::uint16_t session) = 0;
  virtual int TavlExec(std::uint16_t session, const char* statement) = 0;
  virtual int TavlOutputSize(std::uint16_t session, std::uint32_t* column_count,
                             std::uint32_t* rows) = 0;
  virtual int TavlOutputDescribe(std::uint16_t session, TavlColumnDescriptor** descriptors) = 0;
  virtual int TavlOutputNextRecord(std::uint16_t session, void** values) = 0;
  virtual int TavlMessageFetch(std::uint16_t session, std::int32_t* number, std::int16_t* level,
                               char** text) = 0;
};

// The libraries linked into the shell, bound like shared ones (dynamic_client_library.h):
// `out` is flushed before every call, since any call may wait on the server.
std::unique_ptr<ClientLibrary> linked_client_library(TextSink& out);

}  // namespace tsh
