// The recording library: every call passed on unchanged, what came back noted as a world
// (world/world.h) whose servers answer the run's statements and logins as they were
// answered, the rows kept in an unnamed file while the run goes on.
#include "server/recording_client_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "language/secret_mask.h"
#include "server/legacy_values.h"
#include "world/statement_match.h"
#include "world/world.h"
#include "world/world_writer.h"

namespace tsh {
namespace {

// Core login results as the libraries give them (also the numbers of their messages).
constexpr int kCoreRefused = 1051020;
constexpr int kCoreUnknownHost = 1051021;

// The format callback of the column a value goes to, and the recording that notes the
// value. Process-wide because the libraries call the callback with a fixed argument list
// that carries no pointer of ours; set while a recording library defines columns.
class Recorder;
// Set only while an inner TavLColumnDefine or TavLOutputFetch runs, then restored to its earlier
// value. Outside those calls, recording_format finds null and returns 2 without formatting.
Recorder* g_recording = nullptr;
// The recording that an exit which skips its owner (-h, a command-line error, a fatal
// error) still finishes: std::atexit takes no pointer of ours.
Recorder* g_unfinished = nullptr;
void finish_at_exit();
int recording_format(const void* value, char* output, std::uint32_t output_size,
                     const std::int32_t* type);

// One login under way: the outcome its core login gave, completed by the session
// creation that follows it.
struct PendingLogin {
  std::size_t server = 0;
  std::string user;
};

// A statement being answered on one session of the current library.
struct CurrentCapture {
  std::size_t server = 0;
  std::size_t statement = 0;  // index into the server's statements
  qubsim::Reply reply;
  // Where in the statement the messages noted now arose. It is advanced by describe, by the last
  // column definition, by each successful fetch, and by a fetch that returns non-zero.
  qubsim::MessagePoint point = qubsim::MessagePoint::exec;
  // Successful fetches so far; each message is tagged with this count.
  std::uint64_t batch = 0;
  bool had_head = false;  // the record showed a pending message after the last call
  // What TavLColumnDefine was given for one column. format() uses buffer, row_size and row_count
  // to find which column and row an output slot belongs to, then calls `format`, the caller's own
  // formatter.
  struct Binding {
    char* buffer = nullptr;
    std::uint32_t row_size = 0;
    std::int32_t row_count = 0;
    TavLFormatCallback format = nullptr;
  };
  std::vector<Binding> bindings;
  std::vector<std::vector<qubsim::Cell>> batch_cells;  // [column][row] of the batch
  // Byte offset in the rows file where this reply's first row starts; `rows` counts the rows
  // written since then.
  std::uint64_t rows_begin = 0;
  std::uint64_t rows = 0;
  // True from the exec until close_capture files the reply.
  bool open = false;
};

// Wraps the bound library. Each call goes to `inner_`, with only TavLColumnDefine swapping in
// recording_format, and what came back is noted into `world_` per session. finish() writes the
// world once: at library termination, destruction, the output channel's termination cleanup or
// process exit, whichever comes first.
class Recorder final : public ClientLibrary {
 public:
  Recorder(std::unique_ptr<ClientLibrary> inner, std::string path, int rows_fd,
           OutputChannel& out)
      : inner_(std::move(inner)), path_(std::move(path)), rows_fd_(rows_fd), out_(out) {
    // The lambda captures this; the destructor pops it again before the recorder goes away.
    out_.push_termination_cleanup([this] { finish(); });
    g_unfinished = this;
    // A function-local static, so atexit is registered once per process however many recorders are
    // made. At exit it finishes whichever recorder g_unfinished names.
    static const bool registered = std::atexit(finish_at_exit) == 0;
    static_cast<void>(registered);
  }
  ~Recorder() override {
    // finish() runs while rows_fd_ is still open, because the filed replies name that descriptor
    // for their rows; it is closed only after the world was written.
    finish();
    if (g_unfinished == this) g_unfinished = nullptr;
    out_.pop_termination_cleanup();
    if (rows_fd_ >= 0) ::close(rows_fd_);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Writes the world file, once.
  void finish();

  // The callback's work: notes `value` for the cell at `output`, then formats it.
  int format(const void* value, char* output, std::uint32_t output_size,
             const std::int32_t* type);

  int QubInit(const QubInitRecord* init, QubInstance* instance) override {
    return inner_->QubInit(init, instance);
  }
  int QubLogin(QubInstance instance, const char* host, const char* user, const char* password,
               std::int32_t* count, void** list, QubContext* context) override {
    int result = inner_->QubLogin(instance, host, user, password, count, list, context);
    core_login(host, user, result, context);
    return result;
  }
  int QubLoginSetPassword(QubInstance instance, const char* host, const char* user,
                          const char* old_password, const char* new_password,
                          std::int32_t* count, void** list, QubContext* context) override {
    int result = inner_->QubLoginSetPassword(instance, host, user, old_password, new_password,
                                             count, list, context);
    // Only a successful password change ties its context to the host's server, so QubGetVersion
    // can find the server later. No login outcome is noted here.
    if (result == 0 && context != nullptr) contexts_[*context] = server_of(host);
    return result;
  }
  int QubGetVersion(QubContext context, std::int32_t* release, std::int32_t* version,
                    std::int32_t* revision) override {
    int result = inner_->QubGetVersion(context, release, version, revision);
    auto found = contexts_.find(context);
    // The release is noted only when the call succeeded, the context came from a noted login, and
    // all three outputs were given.
    if (result == 0 && found != contexts_.end() && release && version && revision) {
      qubsim::Server& server = world_.servers[found->second];
      server.release = {*release, *version, *revision};
      released_.insert(found->second);
    }
    return result;
  }
  int QubLogout(QubContext context) override {
    // The context is forgotten before the inner logout, whether or not the logout succeeds.
    contexts_.erase(context);
    return inner_->QubLogout(context);
  }
  int QubFree(QubInstance instance, void* list) override { return inner_->QubFree(instance, list); }
  int QubTerm(QubInstance instance) override { return inner_->QubTerm(instance); }

  int TavLInit(const unsigned char* init_block) override { return inner_->TavLInit(init_block); }
  int TavLTerm() override {
    int result = inner_->TavLTerm();
    // Terminating the current library writes the world, and any later finish() does nothing.
    finish();
    return result;
  }
  int TavLSessionCreate(const char* host, const char* user, const char* password,
                        TavLSessionState* state, std::uint16_t* session) override {
    int result = inner_->TavLSessionCreate(host, user, password, state, session);
    // The record's number tells a password that must change or that no session is free; a null
    // record counts as neither.
    std::int32_t number = state != nullptr ? state->number : 0;
    session_created(host, user, result == 0, number == TAVL_STATUS_PASSWORD_MUST_CHANGE,
                    number == TAVL_STATUS_NO_FREE_SESSION);
    if (result == 0 && session != nullptr) {
      current_[*session] = CurrentCapture{};
      current_[*session].server = server_of(host);
      // The caller's record pointer is kept and read after later calls (by note_head and for the
      // fetch's batch_row_count). It must therefore stay valid until the session is destroyed.
      records_[*session] = state;
    }
    return result;
  }
  int TavLSessionDestroy(std::uint16_t session) override {
    // The open reply is filed before the session is forgotten.
    end_current(session);
    current_.erase(session);
    records_.erase(session);
    return inner_->TavLSessionDestroy(session);
  }
  int TavLExec(std::uint16_t session, const char* statement, std::int32_t flags) override;
  int TavLOutputDescribe(std::uint16_t session, std::int32_t first_column,
                         std::uint32_t column_count, TavLColumnDescriptor* descriptors) override;
  int TavLColumnDefine(std::uint16_t session, std::uint32_t column, char* buffer,
                       std::uint32_t row_size, std::int32_t data_type, std::int32_t row_count,
                       TavLFormatCallback format, const std::int32_t* column_type) override;
  int TavLOutputFetch(std::uint16_t session, std::int32_t flags) override;
  int TavLMessageFetch(std::uint16_t session) override;

  int TavlStart() override { return inner_->TavlStart(); }
  int TavlStop() override {
    int result = inner_->TavlStop();
    finish();
    return result;
  }
  int TavlSessionCreate(const char* user, const char* password, const char* host,
                        std::uint16_t* session) override {
    int result = inner_->TavlSessionCreate(user, password, host, session);
    // The legacy library gives must-change and no-free-session as its result, not in a record.
    session_created(host, user, result == 0, result == TAVL_LEGACY_PASSWORD_MUST_CHANGE,
                    result == TAVL_LEGACY_NO_FREE_SESSION);
    if (result == 0 && session != nullptr) start_legacy(*session, host);
    return result;
  }
  int TavlChangePassword(const char* host, const char* user, const char* old_password,
                         const char* new_password, std::uint16_t* session) override {
    int result = inner_->TavlChangePassword(host, user, old_password, new_password, session);
    // A password change counts as a login: its success opens a session, but it is never taken as
    // must-change.
    session_created(host, user, result == 0, false, result == TAVL_LEGACY_NO_FREE_SESSION);
    if (result == 0 && session != nullptr) start_legacy(*session, host);
    return result;
  }
  int TavlSessionDestroy(std::uint16_t session) override {
    end_legacy(session);
    legacy_.erase(session);
    return inner_->TavlSessionDestroy(session);
  }
  int TavlExec(std::uint16_t session, const char* statement) override;
  int TavlOutputSize(std::uint16_t session, std::uint32_t* column_count,
                     std::uint32_t* rows) override {
    // Passed through unnoted; TavlOutputDescribe asks the inner library for the column count
    // itself.
    return inner_->TavlOutputSize(session, column_count, rows);
  }
  int TavlOutputDescribe(std::uint16_t session, TavlColumnDescriptor** descriptors) override;
  int TavlOutputNextRecord(std::uint16_t session, void** values) override;
  int TavlMessageFetch(std::uint16_t session, std::int32_t* number, std::int16_t* level,
                       char** text) override;

 private:
  // A statement being answered on one session of the legacy library.
  struct LegacyCapture {
    std::size_t server = 0;
    std::size_t statement = 0;
    qubsim::Reply reply;
    std::uint64_t rows_begin = 0;
    std::uint64_t rows = 0;
    bool open = false;
  };

  std::size_t server_of(const char* host);
  void core_login(const char* host, const char* user, int result, QubContext* context);
  void session_created(const char* host, const char* user, bool opened, bool must_change,
                       bool no_free_session);
  void add_outcome(std::size_t server, const std::string& user, qubsim::LoginOutcome outcome);
  std::size_t statement_entry(std::size_t server, const char* text);
  void note_head(std::uint16_t session, bool popped);
  void note_message(CurrentCapture& capture, std::int32_t level, std::int32_t number,
                    std::string text);
  template <typename Capture>
  void close_capture(Capture& c);
  void end_current(std::uint16_t session);
  void end_legacy(std::uint16_t session);
  void start_legacy(std::uint16_t session, const char* host) {
    LegacyCapture capture;
    capture.server = server_of(host);
    legacy_[session] = std::move(capture);
  }
  void write_row(const qubsim::Row& row);
  void unfaithful(const std::string& what);

  std::unique_ptr<ClientLibrary> inner_;
  std::string path_;
  int rows_fd_;           // the rows as they pass, one row_line per line
  // The rows file's length so far. It is the offset write_row writes at next, and the end of a
  // reply's row range when that reply is filed.
  std::uint64_t rows_end_ = 0;
  OutputChannel& out_;
  qubsim::World world_;
  std::set<std::size_t> released_;         // servers whose release a login told
  std::set<std::size_t> known_;            // servers a login reached (not an unknown host)
  // Maps the exact host text to its server index. Indices stay valid because servers are only
  // appended until finish.
  std::map<std::string, std::size_t> hosts_;  // host as given -> server
  // Maps the contexts of core logins that passed, and of password changes, to their server, for
  // QubGetVersion.
  std::map<QubContext, std::size_t> contexts_;
  std::map<std::pair<std::size_t, std::string>, bool> core_passed_;  // login awaits a session
  std::set<std::pair<std::size_t, std::string>> core_noted_;  // login ended at the core login
  // Per server, maps each statement key to its index in the server's statements, so the same
  // statement sent again gets one more answer rather than a new entry.
  std::map<std::size_t, std::map<qubsim::StatementKey, std::size_t>> statements_;
  std::map<std::uint16_t, CurrentCapture> current_;
  std::map<std::uint16_t, TavLSessionState*> records_;
  std::map<std::uint16_t, LegacyCapture> legacy_;
  std::set<std::string> unfaithful_;  // what the world file cannot hold, once each
  // finish() sets this first thing, so the world is written at most once.
  bool finished_ = false;
};

// Each distinct host text gets its own server, an unknown host included; finish() keeps only the
// servers a login reached. A null host counts as the empty name.
std::size_t Recorder::server_of(const char* host) {
  std::string name = host != nullptr ? host : "";
  auto found = hosts_.find(name);
  if (found != hosts_.end()) return found->second;
  qubsim::Server server;
  server.hosts.push_back(name);
  server.release = {6, 5, 5};  // until a login tells it
  server.unknown_statement = qubsim::default_unknown_statement();
  world_.servers.push_back(std::move(server));
  hosts_[name] = world_.servers.size() - 1;
  return world_.servers.size() - 1;
}

void Recorder::add_outcome(std::size_t server, const std::string& user,
                           qubsim::LoginOutcome outcome) {
  // The user is added on first sight. Each login appends its outcome, so a user's outcomes keep
  // the order of the attempts.
  qubsim::UserTable& users = world_.servers[server].users;
  qubsim::User* found = users.find(user);
  if (found == nullptr) {
    qubsim::User added;
    added.name = user;
    users.add(added);
    found = users.find(user);
  }
  found->logins.push_back(outcome);
}

// A core login's result: refused or expired is the outcome of this login; a login that
// passed waits for its session creation; an unknown host has no server to hold it. Every
// result but a pass ends the login here, whatever creation the shell tries after it.
void Recorder::core_login(const char* host, const char* user, int result, QubContext* context) {
  std::string name = user != nullptr ? user : "";
  std::size_t server = server_of(host);
  // Any failed core login is marked, so a session creation the shell tries after it adds no second
  // outcome.
  if (result != 0) core_noted_.insert({server, name});
  // An unknown host leaves its server out of known_, so finish() drops that server.
  if (result == kCoreUnknownHost) return;
  known_.insert(server);
  // Example: a refused login for "u" marks (server, "u") and adds `refused`. The session creation
  // that follows finds the mark in session_created, erases it, and returns.
  if (result == kCoreRefused) {
    add_outcome(server, name, qubsim::LoginOutcome::refused);
  } else if (result == QUB_PASSWORD_EXPIRED) {
    add_outcome(server, name, qubsim::LoginOutcome::expired);
  } else if (result == 0) {
    // A pass adds no outcome yet. session_created adds it from the creation's answer and erases
    // this entry.
    core_passed_[{server, name}] = true;
    if (context != nullptr) contexts_[*context] = server;
  } else {
    unfaithful("a core login answered " + std::to_string(result));
  }
}

// A session creation ends the login its core login began. Without one (the core library
// could not be started) the creation is the whole login, and an answer only a server
// gives (opened, must change, no free session) makes its server known.
void Recorder::session_created(const char* host, const char* user, bool opened,
                               bool must_change, bool no_free_session) {
  std::size_t server = server_of(host);
  std::string name = user != nullptr ? user : "";
  // A creation that follows a passed core login ends that login, while one that follows a failed
  // core login adds nothing.
  auto waiting = core_passed_.find({server, name});
  if (waiting != core_passed_.end()) {
    core_passed_.erase(waiting);
  } else if (core_noted_.erase({server, name}) != 0) {
    return;  // its outcome was noted at the core login
  } else if (opened || must_change || no_free_session) {
    known_.insert(server);
  }
  // Later assignments win: no free session beats must change, which beats opened, and none of them
  // means refused.
  qubsim::LoginOutcome outcome = qubsim::LoginOutcome::refused;
  if (opened) outcome = qubsim::LoginOutcome::opened;
  if (must_change) outcome = qubsim::LoginOutcome::must_change;
  if (no_free_session) outcome = qubsim::LoginOutcome::no_free_session;
  add_outcome(server, name, outcome);
}

// The entry of the server's statement that `text` is, passwords taken out; new answers
// go to its end.
std::size_t Recorder::statement_entry(std::size_t server, const char* text) {
  // Secret spans found in the text become hidden ranges of the key, so two statements that differ
  // only in a password share one entry.
  std::string_view sent = text != nullptr ? text : "";
  std::vector<qubsim::TextRange> hidden;
  for (const SecretSpan& span : secret_spans(sent)) hidden.push_back({span.begin, span.end});
  qubsim::StatementKey key = qubsim::statement_key(sent, hidden);
  auto& entries = statements_[server];
  auto found = entries.find(key);
  // A statement seen before on this server returns its existing index.
  if (found != entries.end()) return found->second;
  qubsim::Statement statement;
  statement.match = key.match;
  statement.any_word = key.any_word;
  std::vector<qubsim::Statement>& list = world_.servers[server].statements;
  list.push_back(std::move(statement));
  entries[key] = list.size() - 1;
  return list.size() - 1;
}

void Recorder::write_row(const qubsim::Row& row) {
  // A value that row_line cannot hold faithfully is still written, and the gap is noted for the
  // warnings.
  qubsim::RowLine line = qubsim::row_line(row);
  if (!line.faithful) unfaithful("a value JSON cannot hold (not a finite number, or not UTF-8)");
  line.text += '\n';
  std::size_t written = 0;
  while (written < line.text.size()) {
    // Writes with pwrite at rows_end_ + written, so the file offset is never used, and a short
    // write continues where it stopped.
    ssize_t n = ::pwrite(rows_fd_, line.text.data() + written, line.text.size() - written,
                         static_cast<off_t>(rows_end_ + written));
    // An interrupted write is retried. An error, or a write of zero bytes, gives up on this row
    // and leaves rows_end_ where it was, so the next row is written at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      unfaithful(std::string("rows could not be kept: ") + std::strerror(errno));
      return;
    }
    written += static_cast<std::size_t>(n);
  }
  rows_end_ += written;
}

// A set, so each kind of gap is warned about once, in sorted order.
void Recorder::unfaithful(const std::string& what) { unfaithful_.insert(what); }

// --- the current library -------------------------------------------------------------

void Recorder::note_message(CurrentCapture& capture, std::int32_t level, std::int32_t number,
                            std::string text) {
  // Each message carries the point and batch the capture had reached when the message was noted.
  qubsim::Message message;
  message.level = level;
  message.number = number;
  message.text = std::move(text);
  message.at = capture.point;
  message.batch = capture.batch;
  capture.reply.messages.push_back(std::move(message));
}

// The message the session's record shows after a call, when it is a new one: after a
// message fetch (`popped`), or when no message was pending before the call.
void Recorder::note_head(std::uint16_t session, bool popped) {
  // Example: the exec leaves message A at the head, and since had_head was false, A is noted. A
  // describe that leaves A in place sees had_head true and notes nothing. A message fetch pops A
  // and shows B, which is noted because of `popped`. A record at NO_MORE_MESSAGES or
  // INVALID_SESSION has no head.
  auto capture = current_.find(session);
  auto record = records_.find(session);
  if (capture == current_.end() || record == records_.end() || record->second == nullptr) return;
  CurrentCapture& c = capture->second;
  const TavLSessionState& state = *record->second;
  bool has_head = state.level != TAVL_STATUS_NO_MORE_MESSAGES &&
                  state.level != TAVL_STATUS_INVALID_SESSION;
  bool is_new = has_head && (popped || !c.had_head);
  c.had_head = has_head;
  if (!c.open || !is_new) return;
  // The text is read up to the field's end when it has no terminator.
  note_message(c, state.level, state.number,
               std::string(state.text, strnlen(state.text, sizeof state.text)));
}

// Files the reply of an open capture as one more answer of its statement.
template <typename Capture>
void Recorder::close_capture(Capture& c) {
  // Rows are filed as their byte range in the rows file, from rows_begin to the current end,
  // together with their count; a reply without rows gets no range.
  c.open = false;
  if (c.rows > 0) {
    c.reply.rows_in_file = qubsim::RowsInFile{rows_fd_, c.rows_begin, rows_end_, c.rows};
  }
  // Each filing appends one answer, so a statement run n times holds n answers in run order.
  world_.servers[c.server].statements[c.statement].answers.push_back(std::move(c.reply));
  // The moved-from reply is reset before the capture is reused.
  c.reply = qubsim::Reply{};
}

void Recorder::end_current(std::uint16_t session) {
  auto found = current_.find(session);
  if (found != current_.end() && found->second.open) close_capture(found->second);
}

int Recorder::TavLExec(std::uint16_t session, const char* statement, std::int32_t flags) {
  // A new exec files the session's previous reply first.
  end_current(session);
  int result = inner_->TavLExec(session, statement, flags);
  auto found = current_.find(session);
  // Sessions not created through this recorder are passed through unnoted.
  if (found == current_.end()) return result;
  CurrentCapture& c = found->second;
  c.statement = statement_entry(c.server, statement);
  c.reply = qubsim::Reply{};
  c.reply.status = result;
  c.point = qubsim::MessagePoint::exec;
  c.batch = 0;
  c.had_head = false;
  c.bindings.clear();
  c.rows_begin = rows_end_;
  c.rows = 0;
  c.open = true;
  // A message the exec left pending is noted at the exec point.
  note_head(session, false);
  return result;
}

int Recorder::TavLOutputDescribe(std::uint16_t session, std::int32_t first_column,
                                 std::uint32_t column_count,
                                 TavLColumnDescriptor* descriptors) {
  int result = inner_->TavLOutputDescribe(session, first_column, column_count, descriptors);
  auto found = current_.find(session);
  if (found == current_.end() || !found->second.open) return result;
  CurrentCapture& c = found->second;
  // Columns are taken only from the first describe of a reply that starts at column 1 and succeeds
  // or warns (result below 2). A later describe, or one starting at another column, adds none.
  if (result < 2 && descriptors != nullptr && first_column == 1 && c.reply.columns.empty()) {
    for (std::uint32_t j = 0; j < column_count; ++j) {
      const TavLColumnDescriptor& d = descriptors[j];
      c.reply.columns.push_back({std::string(d.name, strnlen(d.name, sizeof d.name)), d.type});
      // A column of another type keeps its place, but format() reads only these three types, so
      // its cells stay as constructed.
      if (d.type < TAVL_TYPE_BOOL || d.type > TAVL_TYPE_TEXT) {
        unfaithful("a column type whose values cannot be read (" + std::to_string(d.type) + ")");
      }
    }
    // One binding slot per described column, filled in by TavLColumnDefine.
    c.bindings.assign(column_count, {});
    c.point = qubsim::MessagePoint::describe;
  } else if (result >= 2) {
    unfaithful("a describe that failed");
  }
  note_head(session, false);
  return result;
}

int Recorder::TavLColumnDefine(std::uint16_t session, std::uint32_t column, char* buffer,
                               std::uint32_t row_size, std::int32_t data_type,
                               std::int32_t row_count, TavLFormatCallback format,
                               const std::int32_t* column_type) {
  auto found = current_.find(session);
  // A column counts as ours only within 1 to the described column count of an open reply. Any
  // other column keeps the caller's formatter and is not noted.
  bool ours = found != current_.end() && found->second.open && column >= 1 &&
              column <= found->second.bindings.size();
  if (ours) found->second.bindings[column - 1] = {buffer, row_size, row_count, format};
  Recorder* saved = g_recording;
  g_recording = this;
  // For our columns the library is given recording_format and calls it during later fetches. The
  // caller's formatter stays in the binding for format() to call.
  int result = inner_->TavLColumnDefine(session, column, buffer, row_size, data_type, row_count,
                                        ours ? recording_format : format, column_type);
  g_recording = saved;
  if (!ours) return result;
  CurrentCapture& c = found->second;
  // The define point starts once the last column has been defined.
  if (column == c.bindings.size() && result < 2) c.point = qubsim::MessagePoint::define;
  if (result >= 2) unfaithful("a column definition that failed");
  note_head(session, false);
  return result;
}

void finish_at_exit() {
  if (g_unfinished != nullptr) g_unfinished->finish();
}

int recording_format(const void* value, char* output, std::uint32_t output_size,
                     const std::int32_t* type) {
  // No recorder is inside a define or fetch, so nothing is noted or formatted.
  if (g_recording == nullptr) return 2;
  return g_recording->format(value, output, output_size, type);
}

int Recorder::format(const void* value, char* output, std::uint32_t output_size,
                     const std::int32_t* type) {
  // The callback carries no session, so every open capture's bindings are searched for one whose
  // buffer holds `output` at the start of a row. Example: with row_size 129, output at buffer +
  // 258 gives offset 258 and row 2; buffer + 260 falls inside a row and is skipped.
  for (auto& [session, c] : current_) {
    if (!c.open) continue;
    for (std::size_t j = 0; j < c.bindings.size(); ++j) {
      const CurrentCapture::Binding& b = c.bindings[j];
      if (b.buffer == nullptr || b.row_size == 0 || output < b.buffer) continue;
      std::size_t offset = static_cast<std::size_t>(output - b.buffer);
      std::size_t row = offset / b.row_size;
      if (offset % b.row_size != 0 || row >= static_cast<std::size_t>(b.row_count)) continue;
      // batch_cells grows to the column count, and each column grows to the row reached, so rows
      // the library never formatted stay default cells.
      if (c.batch_cells.size() < c.bindings.size()) c.batch_cells.resize(c.bindings.size());
      std::vector<qubsim::Cell>& cells = c.batch_cells[j];
      if (cells.size() <= row) cells.resize(row + 1);
      qubsim::Cell cell;
      // A null type pointer is read as text.
      std::int32_t code = type != nullptr ? *type : TAVL_TYPE_TEXT;
      // A null value, or a type outside the three, leaves the cell as constructed.
      if (value != nullptr) {
        switch (code) {
          case TAVL_TYPE_BOOL:
            cell.kind = qubsim::Cell::Kind::boolean;
            cell.boolean = *static_cast<const unsigned char*>(value) != 0;
            break;
          case TAVL_TYPE_DOUBLE:
            cell.kind = qubsim::Cell::Kind::floating;
            cell.floating = *static_cast<const double*>(value);
            break;
          case TAVL_TYPE_TEXT:
            cell.kind = qubsim::Cell::Kind::string;
            cell.text = static_cast<const char*>(value);
            break;
          default:
            break;  // named in the warning at describe time
        }
      }
      cells[row] = std::move(cell);
      // The cell is noted first, then formatted by the caller's formatter for that column, whose
      // result is returned; a binding without a formatter gives 2.
      return b.format != nullptr ? b.format(value, output, output_size, type) : 2;
    }
  }
  // No binding holds `output`, so nothing is noted and 2 is returned.
  return 2;
}

int Recorder::TavLOutputFetch(std::uint16_t session, std::int32_t flags) {
  auto found = current_.find(session);
  // Cells of the previous batch are dropped before the fetch fills new ones.
  if (found != current_.end()) found->second.batch_cells.clear();
  Recorder* saved = g_recording;
  g_recording = this;
  int result = inner_->TavLOutputFetch(session, flags);
  g_recording = saved;
  if (found == current_.end() || !found->second.open) return result;
  CurrentCapture& c = found->second;
  auto record = records_.find(session);
  if (result == 0) {
    // The batch's row count comes from the session's record after the fetch; without a record, no
    // rows are written.
    std::uint32_t rows = record != records_.end() && record->second != nullptr
                             ? record->second->batch_row_count
                             : 0;
    // Each counted row becomes one line in the rows file, and a slot format() was not called for
    // is a default cell. Example: a count of 10 with two rows formatted gives two filled rows and
    // eight rows of default cells.
    for (std::uint32_t i = 0; i < rows; ++i) {
      qubsim::Row row(c.bindings.size());
      for (std::size_t j = 0; j < c.bindings.size() && j < c.batch_cells.size(); ++j) {
        if (i < c.batch_cells[j].size()) row[j] = c.batch_cells[j][i];
      }
      write_row(row);
      ++c.rows;
    }
    // Only a fetch that returned 0 counts as a batch; any other result moves the messages to the
    // end point.
    ++c.batch;
    c.point = qubsim::MessagePoint::batch;
  } else {
    c.point = qubsim::MessagePoint::end;
  }
  note_head(session, false);
  return result;
}

int Recorder::TavLMessageFetch(std::uint16_t session) {
  int result = inner_->TavLMessageFetch(session);
  // Passes `popped`, so the head the fetch leaves is noted as new whenever there is one.
  note_head(session, true);
  return result;
}

// --- the legacy library --------------------------------------------------------------

void Recorder::end_legacy(std::uint16_t session) {
  auto found = legacy_.find(session);
  if (found != legacy_.end() && found->second.open) close_capture(found->second);
}

// Works like TavLExec but without head noting, since legacy messages are noted only from
// TavlMessageFetch.
int Recorder::TavlExec(std::uint16_t session, const char* statement) {
  end_legacy(session);
  int result = inner_->TavlExec(session, statement);
  auto found = legacy_.find(session);
  if (found == legacy_.end()) return result;
  LegacyCapture& c = found->second;
  c.statement = statement_entry(c.server, statement);
  c.reply = qubsim::Reply{};
  c.reply.status = result;
  c.rows_begin = rows_end_;
  c.rows = 0;
  c.open = true;
  return result;
}

int Recorder::TavlOutputDescribe(std::uint16_t session, TavlColumnDescriptor** descriptors) {
  int result = inner_->TavlOutputDescribe(session, descriptors);
  auto found = legacy_.find(session);
  if (found == legacy_.end() || !found->second.open || result != 0 || descriptors == nullptr ||
      *descriptors == nullptr) {
    return result;
  }
  LegacyCapture& c = found->second;
  std::uint32_t n = 0;
  std::uint32_t rows = 0;
  // The column count comes from a direct, unnoted inner TavlOutputSize call, and that many
  // descriptors are read from the library's array. Columns are taken once per reply, and only when
  // that call succeeds.
  if (c.reply.columns.empty() && inner_->TavlOutputSize(session, &n, &rows) == 0) {
    for (std::uint32_t j = 0; j < n; ++j) {
      const TavlColumnDescriptor& d = (*descriptors)[j];
      c.reply.columns.push_back({std::string(d.name, strnlen(d.name, sizeof d.name)), d.type});
    }
  }
  return result;
}

int Recorder::TavlOutputNextRecord(std::uint16_t session, void** values) {
  int result = inner_->TavlOutputNextRecord(session, values);
  auto found = legacy_.find(session);
  if (found == legacy_.end() || !found->second.open || result != 0 || values == nullptr) {
    return result;
  }
  LegacyCapture& c = found->second;
  // One cell per described column. values[j] is read for each, and a null value stays a default
  // cell.
  qubsim::Row row(c.reply.columns.size());
  for (std::size_t j = 0; j < row.size(); ++j) {
    const void* value = values[j];
    if (value == nullptr) continue;
    std::int32_t type = c.reply.columns[j].type;
    std::int64_t number = 0;
    // Integer types are tried first, then the double type. Anything else is read as text, and a
    // null text stays a default cell.
    if (legacy_integer(type, value, number)) {
      row[j].kind = qubsim::Cell::Kind::integer;
      row[j].integer = number;
    } else if (legacy_double(type)) {
      row[j].kind = qubsim::Cell::Kind::floating;
      row[j].floating = *static_cast<const double*>(value);
    } else if (const char* text = legacy_text(value); text != nullptr) {
      row[j].kind = qubsim::Cell::Kind::string;
      row[j].text = text;
    }
  }
  // Each record returned successfully is one row in the rows file.
  write_row(row);
  ++c.rows;
  return result;
}

int Recorder::TavlMessageFetch(std::uint16_t session, std::int32_t* number, std::int16_t* level,
                               char** text) {
  int result = inner_->TavlMessageFetch(session, number, level, text);
  auto found = legacy_.find(session);
  if (found == legacy_.end() || !found->second.open) return result;
  LegacyCapture& c = found->second;
  // A message is noted only on success with both outputs given; a null text is noted as an empty
  // text.
  if (result == 0 && number != nullptr && level != nullptr) {
    qubsim::Message message;
    message.level = *level;
    message.number = *number;
    message.text = text != nullptr && *text != nullptr ? *text : "";
    c.reply.messages.push_back(std::move(message));
  } else if (result != TAVL_LEGACY_NO_MORE) {
    c.reply.broken_message_stack = true;
  }
  return result;
}

// --- the file ------------------------------------------------------------------------

// The directory of `path`, where the unnamed files are made.
std::string directory_of(const std::string& path) {
  // Examples: "out/run.json" gives "out", "/run.json" gives "/", and "run.json" gives ".".
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int unnamed_file(const std::string& path) {
  // O_TMPFILE makes a file with no name in that directory, which is gone when its last descriptor
  // closes unless it is linked. Being in the target's directory keeps the later link and rename on
  // one file system.
  return ::open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Writes the world into an unnamed file of the target's directory and links it into
// place: the file appears whole or not at all.
void Recorder::finish() {
  if (finished_) return;
  finished_ = true;
  // Every still-open reply is filed before the world is built.
  for (auto& [session, capture] : current_) end_current(session);
  for (auto& [session, capture] : legacy_) end_legacy(session);
  // Servers no login reached are unknown hosts: they stay out of the world.
  qubsim::World world;
  // Kept servers are moved into a fresh world in their original order; only the indices in known_
  // survive.
  for (std::size_t i = 0; i < world_.servers.size(); ++i) {
    if (known_.count(i) != 0) world.servers.push_back(std::move(world_.servers[i]));
  }
  for (qubsim::Server& server : world.servers) {
    for (qubsim::Statement& statement : server.statements) {
      // A statement with no answer gets one empty reply, so every statement in the file has at
      // least one answer.
      if (statement.answers.empty()) statement.answers.push_back(qubsim::Reply{});
    }
  }
  std::string problem;
  int fd = unnamed_file(path_);
  if (fd < 0) {
    problem = std::strerror(errno);
  } else {
    qubsim::WorldWrite written = qubsim::write_world(world, fd);
    // Paths that write_world could not hold faithfully join the warning list.
    for (const std::string& path : written.unfaithful_paths) unfaithful(path);
    if (!written.written()) {
      problem = written.failure;
    } else {
      // Linking /proc/self/fd/N with AT_SYMLINK_FOLLOW gives the unnamed file a name. It is linked
      // as path.partial, after any leftover .partial is removed (linkat fails if the name exists),
      // and then renamed over the target in one step.
      std::string source = "/proc/self/fd/" + std::to_string(fd);
      std::string temporary = path_ + ".partial";
      ::unlink(temporary.c_str());
      if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
          ::rename(temporary.c_str(), path_.c_str()) != 0) {
        problem = std::strerror(errno);
        ::unlink(temporary.c_str());
      }
    }
    ::close(fd);
  }
  // A write failure and the list of gaps are warnings only; the run goes on.
  if (!problem.empty()) {
    out_.warning(strprintf("%s=%s could not be written: %s", kRecordVariable, path_.c_str(),
                           problem.c_str()));
  }
  if (!unfaithful_.empty()) {
    std::string line = strprintf("%s=%s: a replay will differ where the world file cannot hold "
                                 "what was answered: ",
                                 kRecordVariable, path_.c_str());
    bool first = true;
    for (const std::string& what : unfaithful_) {
      // The gaps are joined with "; " in the set's sorted order.
      line += (first ? "" : "; ") + what;
      first = false;
    }
    out_.warning(line);
  }
}

}  // namespace

std::unique_ptr<ClientLibrary> record_if_asked(std::unique_ptr<ClientLibrary> bound,
                                               OutputChannel& out) {
  // If the variable is unset or empty, the bound library is returned unchanged and nothing is
  // recorded.
  const char* path = std::getenv(kRecordVariable);
  if (path == nullptr || *path == '\0') return bound;
  // The rows file is made in the target's directory before wrapping. A directory that cannot hold
  // it is therefore reported now, once, and the run goes on unrecorded.
  int rows_fd = unnamed_file(path);
  if (rows_fd < 0) {
    out.warning(strprintf("%s=%s cannot be created: %s; the run is not recorded", kRecordVariable,
                          path, std::strerror(errno)));
    return bound;
  }
  return std::make_unique<Recorder>(std::move(bound), path, rows_fd, out);
}

}  // namespace tsh
