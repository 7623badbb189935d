// The current statement library: sessions whose state shows in the caller's 304-byte
// record (the head of the pending messages, the column count and the rows of the last
// batch, written anew on every call), tables described, bound to column buffers and
// fetched ten rows at a time through the caller's format callback.
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sim/c_boundary.h"
#include "platform/sim/login.h"
#include "platform/sim/process_state.h"
#include "platform/sim/statement_lookup.h"
#include "platform/sim/statement_run_messages.h"
#include "clientlib/qubtavl.h"

using qubsim::guarded;
using qubsim::MessagePoint;
using qubsim::process;
using qubsim::ProcessState;
using qubsim::SimSession;
using qubsim::trace_text;

namespace {

// kFailed answers bad arguments and refused sessions; kNoMoreRows answers a fetch with nothing
// left. Tests read any result of 2 or more as failure.
constexpr int kFailed = 2;
constexpr int kNoMoreRows = 1;
constexpr int32_t kStringDataType = 11;  // the only data type TavLColumnDefine takes
// Upper bound of rows per fetch; 25 rows come as batches of 10, 10 and 5.
constexpr uint32_t kBatchRows = 10;

// A slow server: waits `ms` before a batch. A signal cuts the wait short and the fetch
// goes on, so the caller sees the signal as soon as the call returns.
void wait_before_batch(uint32_t ms) {
  // Zero means no delay and skips the system call.
  if (ms == 0) return;
  // Splits milliseconds into seconds and nanoseconds, e.g. 1500 ms gives {1, 500000000}; nanosleep
  // needs the nanosecond part below one second.
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// Only sessions of the current generation are found; for any other id the callers answer
// TAVL_STATUS_INVALID_SESSION.
SimSession* find_session(ProcessState& state, uint16_t id) {
  return state.sessions.find(id, qubsim::Generation::current);
}

// With no message the record gets none_level and number 0. The text is zeroed and at most its size
// minus one bytes copied, so it always ends in a NUL and a long text is cut.
void write_message(TavLSessionState& record, const qubsim::Message* message, int32_t none_level) {
  record.level = message != nullptr ? message->level : none_level;
  record.number = message != nullptr ? message->number : 0;
  std::memset(record.text, 0, sizeof record.text);
  if (message != nullptr) {
    std::memcpy(record.text, message->text.data(),
                std::min(message->text.size(), sizeof record.text - 1));
  }
}

// Writes the session's state into the caller's record.
void show(SimSession& session) {
  // A session without a record is left as is; nothing is written.
  TavLSessionState* record = session.record;
  if (record == nullptr) return;
  const qubsim::StatementRun& run = session.run;
  // With no message left, an invalid run shows TAVL_STATUS_INVALID_SESSION instead of
  // TAVL_STATUS_NO_MORE_MESSAGES, which is how the shell learns the session is gone.
  int32_t none_level = run.invalid ? TAVL_STATUS_INVALID_SESSION : TAVL_STATUS_NO_MORE_MESSAGES;
  write_message(*record, session.messages.head(), none_level);
  // A run without rows shows 0 columns, so the caller stops after exec and never describes or
  // defines.
  record->column_count = run.has_rows ? static_cast<uint32_t>(run.reply.columns.size()) : 0;
  record->batch_row_count = run.batch_rows;
}

// Shows the state and returns the result, the last step of every session call.
int answer(SimSession& session, int result) {
  // The record is written after the call's changes, so it always shows the state this call left.
  show(session);
  return result;
}

// Rows per batch: ten, or fewer when a column buffer has fewer slots.
uint32_t batch_size(const qubsim::StatementRun& run) {
  // Only defined columns limit the size: a column buffer of 4 slots makes batches of 4, while an
  // undefined column has no effect.
  uint32_t size = kBatchRows;
  for (const qubsim::ColumnBinding& binding : run.bindings) {
    if (binding.defined) size = std::min(size, static_cast<uint32_t>(binding.row_count));
  }
  return size;
}

// Hands rows [first, first + count) of every bound column to its format callback.
void deliver_rows(qubsim::StatementRun& run, uint64_t first, uint32_t count) {
  // Columns not defined, or without a buffer or format callback, are skipped and their buffers
  // left untouched.
  for (std::size_t column = 0; column < run.bindings.size(); ++column) {
    const qubsim::ColumnBinding& binding = run.bindings[column];
    if (!binding.defined || binding.buffer == nullptr || binding.format == nullptr) continue;
    const int32_t& type = run.reply.columns[column].type;
    for (uint32_t i = 0; i < count; ++i) {
      qubsim::CurrentValue storage;
      // `storage` holds the converted value of this one cell; a null cell reaches the callback as
      // a null pointer, which is how the tests' NULL rows come about.
      const void* value = qubsim::current_value(run.cell(first + i, column), type, storage);
      // Slot i starts i * row_size bytes into the buffer; the callback gets the column type given
      // at define time, or the reply's own type when none was given.
      binding.format(value, binding.buffer + std::size_t{i} * binding.row_size, binding.row_size,
                     binding.type != nullptr ? binding.type : &type);
    }
  }
}

}  // namespace

extern "C" {

// Only checks the block is non-null, then loads the world and marks the library started; a world
// that cannot be read still returns 0, and sessions are refused later.
int TavLInit(const unsigned char* init_block) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLInit");
    if (init_block == nullptr) return kFailed;
    qubsim::world(state);
    state.current_started = true;
    return 0;
  });
}

// Fails when not started; ending removes every current-generation session, so their ids answer as
// invalid afterwards.
int TavLTerm(void) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLTerm");
    if (!state.current_started) return kFailed;
    state.current_started = false;
    state.sessions.remove_generation(qubsim::Generation::current);
    return 0;
  });
}

int TavLSessionCreate(const char* host, const char* user, const char* password,
                      TavLSessionState* record, uint16_t* session) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLSessionCreate", {trace_text(host), trace_text(user)});
    // The id stays 0 until create_session answers.
    if (session != nullptr) *session = 0;
    qubsim::SessionRequest request;
    request.host = host;
    request.user = user;
    request.password = password;
    // The new password is read from the record; without a record no change is asked for.
    request.new_password = record != nullptr ? record->new_password : nullptr;
    request.record = record;
    qubsim::SessionGrant grant = qubsim::create_session(state, request);
    // The id is given out even for a refused login, so the caller can still fetch the refusal
    // message through it.
    if (session != nullptr) *session = grant.id;
    // A granted id that names a session, opened or message-only, shows its state; otherwise the
    // grant's single message is written straight into the record.
    if (SimSession* created = find_session(state, grant.id)) {
      show(*created);
    } else if (record != nullptr) {
      write_message(*record, &grant.message, TAVL_STATUS_NO_MORE_MESSAGES);
    }
    return grant.opened ? 0 : kFailed;
  });
}

int TavLSessionDestroy(uint16_t session) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLSessionDestroy", {std::to_string(session)});
    return state.sessions.remove(session, qubsim::Generation::current)
               ? 0
               : TAVL_STATUS_INVALID_SESSION;
  });
}

// The flags are not read.
int TavLExec(uint16_t session, const char* statement, int32_t /*flags*/) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLExec", {std::to_string(session), trace_text(statement)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    // Messages of the previous statement are dropped, so each statement starts with an empty
    // queue.
    found->messages.clear();
    qubsim::World* known = qubsim::world(state);
    // A message-only session, or no readable world, gets an empty run marked invalid and answers
    // TAVL_STATUS_INVALID_SESSION.
    if (found->message_only || known == nullptr) {
      found->run.start(qubsim::Reply{});
      found->run.invalid = true;
      return answer(*found, TAVL_STATUS_INVALID_SESSION);
    }
    // A null statement is run as "".
    found->run.start(qubsim::answer_statement(*known, found->server, state.sessions,
                                              statement != nullptr ? statement : "",
                                              &state.replay));
    int32_t status = found->run.reply.status;
    // Status 110: once its messages are fetched (or when it has none) the record shows
    // an invalid session.
    found->run.invalid = status == TAVL_STATUS_INVALID_SESSION;
    // A run with rows holds its messages back for their points; without rows every message becomes
    // pending now, whatever point it names.
    if (found->run.has_rows) {
      qubsim::make_pending(*found, MessagePoint::exec);
    } else {
      qubsim::make_all_pending(*found);
    }
    return answer(*found, status);
  });
}

int TavLOutputDescribe(uint16_t session, int32_t first_column, uint32_t column_count,
                       TavLColumnDescriptor* descriptors) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLOutputDescribe", {std::to_string(session), std::to_string(first_column),
                                             std::to_string(column_count)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    qubsim::StatementRun& run = found->run;
    const auto& columns = run.reply.columns;
    // first_column counts from 1. The sum is taken in 64 bits so a huge column_count cannot wrap:
    // with 2 columns, first 2 and count 2 give 1 + 2 = 3 > 2 and fail.
    if (!run.has_rows || first_column < 1 || (descriptors == nullptr && column_count > 0) ||
        uint64_t(first_column - 1) + column_count > columns.size()) {
      return answer(*found, kFailed);
    }
    for (uint32_t k = 0; k < column_count; ++k) {
      const qubsim::Column& column = columns[static_cast<std::size_t>(first_column - 1) + k];
      TavLColumnDescriptor& out = descriptors[k];
      std::memset(&out, 0, sizeof out);
      // The name is cut to the field size minus one and stays NUL-terminated.
      std::memcpy(out.name, column.name.data(), std::min(column.name.size(), sizeof out.name - 1));
      out.type = column.type;
    }
    // Describing again gives the descriptors but pends the describe messages only the first time.
    if (!run.described) {
      run.described = true;
      qubsim::make_pending(*found, MessagePoint::describe);
    }
    return answer(*found, 0);
  });
}

int TavLColumnDefine(uint16_t session, uint32_t column, char* buffer, uint32_t row_size,
                     int32_t data_type, int32_t row_count, TavLFormatCallback format,
                     const int32_t* column_type) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLColumnDefine", {std::to_string(session), std::to_string(column)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    qubsim::StatementRun& run = found->run;
    // Columns count from 1; the only data type taken is 11, and a buffer needs at least one slot
    // of non-zero size.
    if (!run.has_rows || column < 1 || column > run.bindings.size() ||
        data_type != kStringDataType || row_count < 1 || row_size == 0) {
      return answer(*found, kFailed);
    }
    qubsim::ColumnBinding& binding = run.bindings[column - 1];
    if (!binding.defined) ++run.defined_columns;  // counted: a wide table stays linear
    // Defining a column again replaces its binding without counting it twice.
    binding = qubsim::ColumnBinding{buffer, row_size, row_count, format, column_type, true};
    // Define messages pend once, when the last undefined column gets its buffer, so with two
    // columns they show after "define 2".
    if (run.defined_columns == run.bindings.size() && !run.defined) {
      run.defined = true;
      qubsim::make_pending(*found, MessagePoint::define);
    }
    return answer(*found, 0);
  });
}

int TavLOutputFetch(uint16_t session, int32_t /*flags*/) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLOutputFetch", {std::to_string(session)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    qubsim::StatementRun& run = found->run;
    // A run without rows answers kNoMoreRows with no new messages.
    if (!run.has_rows) return answer(*found, kNoMoreRows);
    // The first fetch past the last row pends the end messages; later fetches answer kNoMoreRows
    // and pend nothing again.
    if (run.next_row >= run.total_rows) {
      if (!run.ended) {
        run.ended = true;
        qubsim::make_pending(*found, MessagePoint::end);
      }
      return answer(*found, kNoMoreRows);
    }
    wait_before_batch(run.reply.batch_delay_ms);
    // The remaining row count caps the batch: with 25 rows and full buffers the third fetch takes
    // min(10, 5) = 5.
    uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(batch_size(run), run.total_rows - run.next_row));
    deliver_rows(run, run.next_row, count);
    run.next_row += count;
    run.batch_rows = count;
    ++run.batches;
    // The batch number lets a message at "batch:K" pend right after the Kth batch; a K beyond the
    // last batch never pends.
    qubsim::make_pending(*found, MessagePoint::batch, run.batches);
    return answer(*found, 0);
  });
}

// The record holds the head message; fetching pops it and answers with the level of the next one,
// which the record then shows.
int TavLMessageFetch(uint16_t session) {
  return guarded(kFailed, [&] {
    ProcessState& state = process();
    state.trace.write("TavLMessageFetch", {std::to_string(session)});
    SimSession* found = find_session(state, session);
    if (found == nullptr) return TAVL_STATUS_INVALID_SESSION;
    found->messages.pop();
    const qubsim::Message* head = found->messages.head();
    // Once the queue is empty, an invalid run keeps answering TAVL_STATUS_INVALID_SESSION until
    // the next statement.
    if (head == nullptr && found->run.invalid) return answer(*found, TAVL_STATUS_INVALID_SESSION);
    return answer(*found, head != nullptr ? head->level : TAVL_STATUS_NO_MORE_MESSAGES);
  });
}

}  // extern "C"
