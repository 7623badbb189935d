// The core client library: a short login that tells the server's release. Instances,
// contexts and lists are owned by the process state; the login reports no messages,
// its list is always empty.
#include <string>

#include "platform/sim/c_boundary.h"
#include "platform/sim/login.h"
#include "platform/sim/process_state.h"
#include "platform/sim/server_messages.h"
#include "clientlib/qubapi.h"

using qubsim::guarded;
using qubsim::kCoreBadArgument;
using qubsim::process;
using qubsim::ProcessState;
using qubsim::trace_text;

namespace {

// Clears the login out-parameters, then hands out an empty list when the caller takes one.
void start_login_outputs(ProcessState& state, qubsim::CoreInstance& instance, int32_t* count,
                         void** list, QubContext* context) {
  if (context != nullptr) *context = nullptr;
  if (count != nullptr) *count = 0;
  if (list != nullptr) *list = state.core.add_list(instance);
}

// Hands out a context for the reached server when the login succeeded.
int finish_login(ProcessState& state, qubsim::CoreInstance& instance, int result,
                 const qubsim::Release& release, QubContext* context) {
  if (result == 0 && context != nullptr) *context = state.core.add_context(instance, release);
  return result;
}

// What both logins do around their check: clear the out-parameters, find the instance,
// hand out the list, run `check` (which fills the reached release), and hand out a
// context when it succeeded.
template <typename Check>
int login_call(ProcessState& state, QubInstance instance, int32_t* count, void** list,
               QubContext* context, Check check) {
  if (context != nullptr) *context = nullptr;
  if (list != nullptr) *list = nullptr;
  qubsim::CoreInstance* owner = state.core.find_instance(instance);
  if (owner == nullptr) return kCoreBadArgument;
  start_login_outputs(state, *owner, count, list, context);
  qubsim::Release release;
  int result = check(release);
  return finish_login(state, *owner, result, release, context);
}

}  // namespace

extern "C" {

int QubInit(const QubInitRecord* init, QubInstance* instance) {
  return guarded(kCoreBadArgument, [&] {
    ProcessState& state = process();
    state.trace.write("QubInit");
    if (instance != nullptr) *instance = nullptr;
    if (init == nullptr || instance == nullptr || init->api_version != QUB_API_VERSION)
      return kCoreBadArgument;
    qubsim::world(state);
    *instance = state.core.add_instance();
    return 0;
  });
}

int QubLogin(QubInstance instance, const char* host, const char* user, const char* password,
             int32_t* count, void** list, QubContext* context) {
  return guarded(kCoreBadArgument, [&] {
    ProcessState& state = process();
    state.trace.write("QubLogin", {trace_text(host), trace_text(user)});
    return login_call(state, instance, count, list, context, [&](qubsim::Release& release) {
      return qubsim::core_login(state, host, user, password, release);
    });
  });
}

int QubLoginSetPassword(QubInstance instance, const char* host, const char* user,
                        const char* old_password, const char* new_password, int32_t* count,
                        void** list, QubContext* context) {
  return guarded(kCoreBadArgument, [&] {
    ProcessState& state = process();
    state.trace.write("QubLoginSetPassword", {trace_text(host), trace_text(user)});
    return login_call(state, instance, count, list, context, [&](qubsim::Release& release) {
      return qubsim::core_change_password(state, host, user, old_password, new_password, release);
    });
  });
}

int QubGetVersion(QubContext context, int32_t* release, int32_t* version, int32_t* revision) {
  return guarded(kCoreBadArgument, [&] {
    ProcessState& state = process();
    state.trace.write("QubGetVersion");
    const qubsim::CoreContext* found = state.core.find_context(context);
    if (found == nullptr || release == nullptr || version == nullptr || revision == nullptr) {
      return kCoreBadArgument;
    }
    *release = found->release.release;
    *version = found->release.version;
    *revision = found->release.revision;
    return 0;
  });
}

int QubLogout(QubContext context) {
  return guarded(kCoreBadArgument, [&] {
    ProcessState& state = process();
    state.trace.write("QubLogout");
    return state.core.remove_context(context) ? 0 : kCoreBadArgument;
  });
}

int QubFree(QubInstance instance, void* list) {
  return guarded(kCoreBadArgument, [&] {
    ProcessState& state = process();
    state.trace.write("QubFree");
    qubsim::CoreInstance* owner = state.core.find_instance(instance);
    return owner != nullptr && state.core.remove_list(*owner, list) ? 0 : kCoreBadArgument;
  });
}

int QubTerm(QubInstance instance) {
  return guarded(kCoreBadArgument, [&] {
    ProcessState& state = process();
    state.trace.write("QubTerm");
    return state.core.remove_instance(instance) ? 0 : kCoreBadArgument;
  });
}

}  // extern "C"
