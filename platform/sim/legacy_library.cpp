// The legacy statement library: sessions for servers below release 6.5. Every message
// of a statement is pending right after it ran; rows come one at a time as an array of
// pointers to values in each legacy type's C form, kept by the library until the next row.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/sim/c_boundary.h"
#include "platform/sim/login.h"
#include "platform/sim/process_state.h"
#include "platform/sim/statement_lookup.h"
#include "platform/sim/statement_run_messages.h"
#include "clientlib/libtavl.h"
#include "clientlib/qubtavl.h"

using qubsim::guarded;
using qubsim::process;
using qubsim::ProcessState;
using qubsim::SimSession;
using qubsim::trace_text;

namespace {

// Answer of every entry point when a call fails without a more specific code: it is the fallback
// handed to guarded, the result for null output pointers, and the refusal code that
// creation_result falls back to.
constexpr int kFailed = 2;
constexpr int kBrokenMessageStack = 9;  // the fatal answer of a broken message stack

// Looks only among legacy-generation sessions, so an id of a session opened through the other
// library gives null here just like an unknown id.
SimSession* find_session(ProcessState& state, uint16_t id) {
  return state.sessions.find(id, qubsim::Generation::legacy);
}

// The legacy library's result for a session creation.
int creation_result(const qubsim::SessionGrant& grant) {
  // An opened grant gives 0, and two refusal message numbers have codes of their own; every other
  // refusal, such as a wrong password, a server needing the other library or an unknown host,
  // gives kFailed.
  if (grant.opened) return 0;
  if (grant.message.number == qubsim::kLegacyNoFreeSession) return TAVL_LEGACY_NO_FREE_SESSION;
  if (grant.message.number == qubsim::kLegacyMustChange) return TAVL_LEGACY_PASSWORD_MUST_CHANGE;
  return kFailed;
}

int create(const char* host, const char* user, const char* password, const char* new_password,
           uint16_t* session) {
  // The id is zeroed first, so if create_session throws and guarded answers kFailed, the caller
  // still reads 0 rather than a stale id.
  if (session != nullptr) *session = 0;
  qubsim::SessionRequest request;
  request.generation = qubsim::Generation::legacy;
  request.host = host;
  request.user = user;
  request.password = password;
  request.new_password = new_password;
  qubsim::SessionGrant grant = qubsim::create_session(process(), request);
  // The id is written whether or not the session opened; the tests show a refused creation still
  // yields a nonzero id whose pending message explains the refusal.
  if (session != nullptr) *session = grant.id;
  return creation_result(grant);
}

// Rebuilds the session-owned descriptor vector from the reply's columns; TavlOutputDescribe hands
// out its data pointer, which stays usable until the vector is rebuilt or the session's legacy
// reading is replaced by TavlExec.
void build_descriptors(SimSession& session) {
  std::vector<TavlColumnDescriptor>& descriptors = session.legacy.descriptors;
  descriptors.clear();
  for (const qubsim::Column& column : session.run.reply.columns) {
    TavlColumnDescriptor out;
    std::memset(&out, 0, sizeof out);
    out.type = column.type;
    // At most sizeof name - 1 bytes are copied and the memset left the rest zero, so every name
    // ends with a terminating zero even when cut.
    std::memcpy(out.name, column.name.data(), std::min(column.name.size(), sizeof out.name - 1));
    descriptors.push_back(out);
  }
}

}  // namespace

extern "C" {

int TavlStart(void) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavlStart");
    // The result of loading the world is not checked here; TavlExec checks it before every
    // statement.
    qubsim::world(state);
    state.legacy_started = true;
    return 0;
  });
}

int TavlStop(void) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavlStop");
    // Stopping twice, or without a start, fails; a stop removes every legacy session, so ids
    // handed out before it no longer resolve.
    if (!state.legacy_started) return kFailed;
    state.legacy_started = false;
    state.sessions.remove_generation(qubsim::Generation::legacy);
    return 0;
  });
}

int TavlSessionCreate(const char* user, const char* password, const char* host, uint16_t* session) {
  return guarded(kFailed, [&] {
    // Only user and host are traced, never the password; note that the public argument order
    // differs from the host-first order of create.
    process().trace.write("TavlSessionCreate", {trace_text(user), trace_text(host)});
    return create(host, user, password, nullptr, session);
  });
}

int TavlChangePassword(const char* host, const char* user, const char* old_password,
                       const char* new_password, uint16_t* session) {
  return guarded(kFailed, [&] {
    process().trace.write("TavlChangePassword", {trace_text(host), trace_text(user)});
    // A null new password becomes an empty one, so the call is still a password change; passing
    // nullptr is how TavlSessionCreate asks for no change.
    return create(host, user, old_password, new_password != nullptr ? new_password : "", session);
  });
}

int TavlSessionDestroy(uint16_t session) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavlSessionDestroy", {std::to_string(session)});
    // Fails for an unknown id, an id of the other generation, or a session already destroyed.
    return state.sessions.remove(session, qubsim::Generation::legacy) ? 0
                                                                      : TAVL_STATUS_INVALID_SESSION;
  });
}

int TavlExec(uint16_t session, const char* statement) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavlExec", {std::to_string(session), trace_text(statement)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    // Messages, descriptors, row values and fetched message text of the previous statement are
    // discarded here, so any pointer the caller kept from them must not be used after this call.
    found->messages.clear();
    found->legacy = qubsim::LegacyReading{};
    qubsim::World* known = qubsim::world(state);
    // A message-only session, as refused creations leave behind, or a missing world still gets an
    // empty run, so later size and row calls report no rows.
    if (found->message_only || known == nullptr) {
      found->run.start(qubsim::Reply{});
      return TAVL_STATUS_INVALID_SESSION;
    }
    found->run.start(qubsim::answer_statement(*known, found->server, state.sessions,
                                              statement != nullptr ? statement : "",
                                              &state.replay));
    // Every message of the reply is queued at once, ahead of any row fetching; the reply status is
    // then returned as the call's result.
    qubsim::make_all_pending(*found);
    return static_cast<int>(found->run.reply.status);
  });
}

int TavlOutputSize(uint16_t session, uint32_t* column_count, uint32_t* rows) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavlOutputSize", {std::to_string(session)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    if (column_count == nullptr || rows == nullptr) return kFailed;
    // Without rows both counts are 0; a row total above 4294967295 is reported as 4294967295
    // instead of wrapping.
    const qubsim::StatementRun& run = found->run;
    *column_count = run.has_rows ? static_cast<uint32_t>(run.reply.columns.size()) : 0;
    *rows =
        run.has_rows ? static_cast<uint32_t>(std::min<uint64_t>(run.total_rows, UINT32_MAX)) : 0;
    return 0;
  });
}

int TavlOutputDescribe(uint16_t session, TavlColumnDescriptor** descriptors) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavlOutputDescribe", {std::to_string(session)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    if (descriptors == nullptr) return kFailed;
    *descriptors = nullptr;
    // The output pointer was nulled before this check, so a run without rows leaves the caller
    // holding null.
    if (!found->run.has_rows) return kFailed;
    build_descriptors(*found);
    *descriptors = found->legacy.descriptors.data();
    return 0;
  });
}

int TavlOutputNextRecord(uint16_t session, void** values) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavlOutputNextRecord", {std::to_string(session)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    qubsim::StatementRun& run = found->run;
    // The end of the rows is checked before the values array, so NO_MORE comes back even for a
    // null array; values needs one slot per reply column.
    if (!run.has_rows || run.next_row >= run.total_rows) return TAVL_LEGACY_NO_MORE;
    if (values == nullptr) return kFailed;
    const qubsim::Row row = run.row(run.next_row);
    std::vector<qubsim::LegacyValue>& storage = found->legacy.values;
    storage.resize(row.size());
    for (std::size_t column = 0; column < row.size(); ++column) {
      // Each slot gets what legacy_value returns for the cell, which may rely on the session's
      // storage entry for that column and so holds until the next row.
      values[column] =
          qubsim::legacy_value(row[column], run.reply.columns[column].type, storage[column]);
    }
    ++run.next_row;
    return 0;
  });
}

int TavlMessageFetch(uint16_t session, int32_t* number, int16_t* level, char** text) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavlMessageFetch", {std::to_string(session)});
    SimSession* found = find_session(state, session);
    // An unknown session answers NO_MORE here, not INVALID_SESSION.
    if (found == nullptr) return TAVL_LEGACY_NO_MORE;
    const qubsim::Message* head = found->messages.head();
    if (head == nullptr) {
      // Once the queue is empty, a reply marked with a broken message stack ends with 9 instead of
      // NO_MORE.
      return found->run.reply.broken_message_stack ? kBrokenMessageStack : TAVL_LEGACY_NO_MORE;
    }
    // The text is copied into the session before the pop, so the returned pointer stays readable
    // until the next fetch or execution.
    found->legacy.message_text = head->text;
    if (number != nullptr) *number = head->number;
    if (level != nullptr) *level = static_cast<int16_t>(head->level);
    if (text != nullptr) *text = found->legacy.message_text.data();
    found->messages.pop();
    return 0;
  });
}

}  // extern "C"
