// The three client libraries as the shell sees them. Until the simulated server is in
// place they only start and stop; every login is refused with one error-level server
// message, so the shell runs end to end without a connection.
#include <cstring>

#include "server/libtavl.h"
#include "server/qubapi.h"
#include "server/qubtavl.h"

namespace {

// State of the libraries in this process.
struct SimState {
  bool current_started = false;  // TavLInit succeeded and TavLTerm has not run
  bool legacy_started = false;   // TavlStart succeeded and TavlStop has not run
  TavLSessionState* refused = nullptr;  // record of the last refused session creation
};
SimState g_sim;

constexpr int kRefusedNumber = 1051001;
constexpr const char* kRefusedText = "No server is reachable from this shell";
constexpr int kFailed = 2;
int g_instance_token = 0;  // address handed out as the core instance

}  // namespace

extern "C" {

int QubInit(const QubInitRecord* init, QubInstance* instance) {
  if (init == nullptr || instance == nullptr) return kFailed;
  *instance = &g_instance_token;
  return 0;
}
int QubLogin(QubInstance, const char*, const char*, const char*, int32_t* count, void** list,
             QubContext* context) {
  if (count != nullptr) *count = 0;
  if (list != nullptr) *list = nullptr;
  if (context != nullptr) *context = nullptr;
  return kRefusedNumber;
}
int QubLoginSetPassword(QubInstance, const char*, const char*, const char*, const char*,
                        int32_t* count, void** list, QubContext* context) {
  return QubLogin(nullptr, nullptr, nullptr, nullptr, count, list, context);
}
int QubGetVersion(QubContext, int32_t*, int32_t*, int32_t*) { return kFailed; }
int QubLogout(QubContext) { return 0; }
int QubFree(QubInstance, void*) { return 0; }
int QubTerm(QubInstance) { return 0; }

int TavLInit(const unsigned char*) {
  g_sim.current_started = true;
  return 0;
}
int TavLTerm(void) {
  g_sim.current_started = false;
  return 0;
}
int TavLSessionCreate(const char*, const char*, const char*, TavLSessionState* state,
                      uint16_t* session) {
  if (session != nullptr) *session = 0;
  if (state == nullptr) return kFailed;
  state->level = 2;
  state->number = kRefusedNumber;
  std::strncpy(state->text, kRefusedText, sizeof state->text - 1);
  g_sim.refused = state;
  return kFailed;
}
int TavLSessionDestroy(uint16_t) { return 0; }
int TavLExec(uint16_t, const char*, int32_t) { return TAVL_STATUS_INVALID_SESSION; }
int TavLOutputDescribe(uint16_t, int32_t, uint32_t, TavLColumnDescriptor*) { return kFailed; }
int TavLColumnDefine(uint16_t, uint32_t, char*, uint32_t, int32_t, int32_t, TavLFormatCallback,
                     const int32_t*) {
  return kFailed;
}
int TavLOutputFetch(uint16_t, int32_t) { return 1; }
int TavLMessageFetch(uint16_t) {
  if (g_sim.refused != nullptr) g_sim.refused->level = TAVL_STATUS_NO_MORE_MESSAGES;
  return TAVL_STATUS_NO_MORE_MESSAGES;
}

int TavlStart(void) {
  g_sim.legacy_started = true;
  return 0;
}
int TavlStop(void) {
  g_sim.legacy_started = false;
  return 0;
}
int TavlSessionCreate(const char*, const char*, const char*, uint16_t* session) {
  if (session != nullptr) *session = 0;
  return kFailed;
}
int TavlChangePassword(const char*, const char*, const char*, const char*, uint16_t* session) {
  return TavlSessionCreate(nullptr, nullptr, nullptr, session);
}
int TavlSessionDestroy(uint16_t) { return 0; }
int TavlExec(uint16_t, const char*) { return TAVL_STATUS_INVALID_SESSION; }
int TavlOutputSize(uint16_t, uint32_t* columns, uint32_t* rows) {
  if (columns != nullptr) *columns = 0;
  if (rows != nullptr) *rows = 0;
  return kFailed;
}
int TavlOutputDescribe(uint16_t, TavlColumnDescriptor**) { return kFailed; }
int TavlOutputNextRecord(uint16_t, void**) { return TAVL_LEGACY_NO_MORE; }
int TavlMessageFetch(uint16_t, int32_t*, int16_t*, char**) { return TAVL_LEGACY_NO_MORE; }

}  // extern "C"
