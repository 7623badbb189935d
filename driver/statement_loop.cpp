// The statement loop and the execution of each kind of statement: one small function
// per kind, chosen by a switch that the compiler checks for every kind.
#include "driver/statement_loop.h"

#include <array>
#include <chrono>
#include <cstring>
#include <new>

#include "driver/banner.h"
#include "driver/login_dialogue.h"
#include "driver/reader.h"
#include "driver/shell_context.h"
#include "driver/shell_escape.h"
#include "language/parser.h"
#include "language/secret_mask.h"
#include "language/substitute.h"
#include "server/printers.h"

namespace tsh {
namespace {

// Counts one nested level while it runs, also when a fatal exit that returns (a fuzz
// target's) leaves it by an exception.
class ScriptDepth {
 public:
  explicit ScriptDepth(int& depth) : depth_(depth) { ++depth_; }
  ~ScriptDepth() { --depth_; }
  ScriptDepth(const ScriptDepth&) = delete;
  ScriptDepth& operator=(const ScriptDepth&) = delete;

 private:
  int& depth_;
};

// One loop level: its parameters and the state of the statement being carried out.
class LoopLevel {
 public:
  LoopLevel(ShellContext& context, InputStream& input, bool non_interactive,
            const std::string& name, const LoopServices& services, std::int32_t positional_count)
      : context_(context),
        parse_(context.parse),
        settings_(context.settings),
        out_(context.output),
        input_(input),
        script_mode_(non_interactive),
        name_(name),
        services_(services),
        server_(services.server),
        session_(context.session),
        positional_count_(positional_count),
        where_name_(input.reads_standard_input() ? "-" : name),
        tracking_(context.job.tracks_statements()) {
    if (tracking_) input.count_lines();
  }

  void run();

 private:
  bool read_substitute_parse();
  void note_in_history(Kind kind);
  void carry_out();
  void clear_statement_buffers();

  // Output conventions of the loop. Every prompt ends the statement first: its failure
  // is counted and the run log gets its record; a stop prints its line instead.
  void prompt() {
    if (finish_statement() && !script_mode_) out_.say("TAVL> ");
  }
  void prompt_after_break() {
    if (finish_statement() && !script_mode_) out_.say("\nTAVL> ");
  }
  void line_break() {
    if (script_mode_) {
      out_.say("\n");
    } else {
      out_.spool_only("\n");
    }
  }
  void echo(std::string_view text);

  // One function per kind of statement.
  void run_tavl();
  void run_script();
  void run_shell_escape();
  void run_echo();
  void run_spool();
  void run_exit();
  void run_logout();
  void run_login();
  void run_setting();
  void run_version();
  void run_assignment();
  void run_error();

  void announce_session_statement();
  void log_in();
  void print_elapsed(std::chrono::steady_clock::time_point since);
  void begin_statement() {
    statement_status_ = 0;
    if (tracking_) begin_job_statement();
  }
  void begin_job_statement();
  bool finish_statement();
  bool stopped() const { return context_.job.stopped(); }
  void resize_buffers_if_needed();
  void refuse_script(const char* why);

  ShellContext& context_;
  ParseRecord& parse_;       // the statement being carried out
  ShellSettings& settings_;  // as the statements leave them
  OutputChannel& out_;       // console and spool file
  InputStream& input_;
  const bool script_mode_;        // statements are echoed instead of prompted for
  const std::string& name_;       // input name, shown when closing fails
  const LoopServices& services_;  // shared by all levels
  Server& server_;                // the gateway to the server
  Session& session_;              // the connection
  const std::int32_t positional_count_;
  const std::string where_name_;    // where statements come from, as a failure names it
  const bool tracking_;              // a batch job follows each statement
  StatementStartLines start_lines_;  // the line each statement begins on (batch jobs)
  // The statement being carried out, for a batch job, and its status; open until it is
  // finished (at its prompt).
  bool statement_open_ = false;
  JobStatement job_statement_;
  std::int32_t statement_status_ = 0;
  SecureText statement_;    // the statement as read
  SecureText substituted_;  // the statement after substitution, when it changed it
  std::string_view substituted_text_;  // the statement after substitution
  std::int32_t line_number_ = 1;
  bool in_error_ = false;    // the reader or the substitution put the statement in error
  bool finished_ = false;    // end after the current statement
  bool nested_ran_ = false;  // a nested script ran and cleared the texts itself
};

void LoopLevel::echo(std::string_view text) {
  std::string shown = "TAVL> ";
  int line = 1;
  for (char c : text) {
    if (c == '\n') {
      shown += strprintf("\n%4d> ", ++line);
    } else {
      shown += c;
    }
  }
  out_.say(shown);
}

void LoopLevel::clear_statement_buffers() {
  wipe(statement_);
  wipe(substituted_);
  substituted_text_ = {};
}

void LoopLevel::run() {
  prompt();
  for (;;) {
    parse_.messages.clear();
    server_.clear_held_messages();
    try {
      if (read_substitute_parse()) carry_out();
    } catch (const std::bad_alloc&) {
      parse_.clear_texts();
      parse_.messages.clear();
      parse_.fail(Message::OutOfMemory);
      in_error_ = true;
      run_error();
    }
    finish_statement();
    clear_statement_buffers();
    if (finished_ || stopped()) break;
  }
  if (script_mode_ && !input_.close()) {
    out_.say("\n" + error_text(text::kCantCloseScript, name_.c_str()) + "\n");
    context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
  }
}

// Reads the next statement and brings it to the point where its kind is known; false
// when the input ended before a statement began.
bool LoopLevel::read_substitute_parse() {
  if (tracking_) start_lines_.before_read(context_.reader);
  ReadResult read = read_statement(context_, statement_, input_, line_number_, script_mode_);
  finished_ = read.at_end;
  if (read.outcome == ReadOutcome::Nothing) return false;
  if (read.outcome == ReadOutcome::Interrupted) {
    if (input_.edited()) services_.history.line_discarded();
    line_number_ = 1;
    out_.say("\n");
    prompt();
    return false;
  }
  if (tracking_) {
    job_statement_.where =
        where_name_ + ":" +
        std::to_string(start_lines_.after_read(read, line_number_, statement_, input_));
  }
  line_number_ = 1;
  parse_.clear_texts();
  substituted_text_ = {};
  in_error_ = read.outcome == ReadOutcome::Error;
  if (read.plain) {
    substituted_text_ = statement_;  // the reader saw nothing that substitution changes
  } else if (!in_error_) {
    in_error_ = !substitute_statement(statement_, context_.variables, settings_, context_.locale,
                                      parse_, out_, substituted_, substituted_text_);
  }
  if (in_error_) {
    if (input_.edited()) note_in_history(Kind::Error);
    begin_statement();
    if (script_mode_) echo(statement_);
    return true;
  }
  parse_.begin_statement();
  parse_statement(substituted_text_, parse_, settings_);
  // The settings statements take effect here, also when a later token put the
  // statement in error: what the grammar recognised of them before it stands.
  apply_setting_changes(parse_.settings, settings_);
  if (input_.edited()) note_in_history(parse_.kind);
  begin_statement();
  return true;
}

// What a run log calls each kind of statement.
const char* record_kind(Kind kind) {
  switch (kind) {
    case Kind::Tavl:
      return "server statement";
    case Kind::Script:
      return "nested script";
    case Kind::Shell:
      return "shell escape";
    case Kind::Echo:
      return "echo";
    case Kind::Spool:
      return "spool";
    case Kind::Exit:
      return "exit";
    case Kind::Logout:
      return "logout";
    case Kind::Login:
      return "login";
    case Kind::MessageLevel:
      return "message level";
    case Kind::Version:
      return "version";
    case Kind::ColumnWidth:
      return "column width";
    case Kind::Assign:
      return "assignment";
    case Kind::StatementSize:
      return "statement size";
    case Kind::None:
    case Kind::Error:
      break;
  }
  return "in error";
}

// A statement read is about to be carried out: a batch job notes when it began and what
// the run log will show of it.
void LoopLevel::begin_job_statement() {
  BatchJob& job = context_.job;
  statement_open_ = true;
  job_statement_.started = std::chrono::steady_clock::now();
  job_statement_.started_at = std::chrono::system_clock::now();
  if (!job.run_log().open()) return;
  Kind kind = in_error_ ? Kind::Error : parse_.kind;
  job_statement_.kind = record_kind(kind);
  std::string_view shown = in_error_ ? std::string_view(statement_) : std::string_view(parse_.echo_text);
  job_statement_.text = mask_secrets(shown);
}

// Ends the statement being carried out, once: its failure is counted and the run log gets
// its record. False when the job stopped (the stop line is printed instead of a prompt).
bool LoopLevel::finish_statement() {
  if (statement_open_) {
    statement_open_ = false;
    if (context_.job.finish_statement(job_statement_, statement_status_, server_.tally(), out_)) {
      finished_ = true;
    }
  }
  return !stopped();
}

// TSH_TIMING: the time since `since`, on a line of its own before the next prompt.
void LoopLevel::print_elapsed(std::chrono::steady_clock::time_point since) {
  if (context_.job.timing()) out_.say(elapsed_line(std::chrono::steady_clock::now() - since));
}

// Tells the history of a statement typed at the prompt, before it runs (an exit ends
// the loop, a nested script reads other input).
void LoopLevel::note_in_history(Kind kind) {
  services_.history.statement_read(kind, statement_, substituted_text_,
                                   input_.edited_line_done());
}

void LoopLevel::carry_out() {
  nested_ran_ = false;
  switch (parse_.kind) {
    case Kind::Tavl:
      run_tavl();
      break;
    case Kind::Script:
      run_script();
      break;
    case Kind::Shell:
      run_shell_escape();
      break;
    case Kind::Echo:
      run_echo();
      break;
    case Kind::Spool:
      run_spool();
      break;
    case Kind::Exit:
      run_exit();
      break;
    case Kind::Logout:
      run_logout();
      break;
    case Kind::Login:
      run_login();
      break;
    case Kind::MessageLevel:
    case Kind::ColumnWidth:
    case Kind::StatementSize:
      run_setting();
      break;
    case Kind::Version:
      run_version();
      break;
    case Kind::Assign:
      run_assignment();
      break;
    case Kind::None:
    case Kind::Error:
      run_error();
      break;
  }
  if (!nested_ran_) {
    parse_.clear_texts();
    wipe(substituted_);
    substituted_text_ = {};
  }
}

// Kind 0: a statement for the server.
void LoopLevel::run_tavl() {
  if (script_mode_) echo(parse_.echo_text);
  if (!session_.logged_in) {
    line_break();
    out_.say("\n" + error_text(text::kNotLoggedIn) + "\n\n");
    context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
    prompt();
    return;
  }
  auto sent = std::chrono::steady_clock::now();
  int result = server_.execute(session_, parse_.first_text);
  settings_.last_status = result;
  statement_status_ = result;
  if (result >= 2 || result < 0) context_.job.statement_failed(FailureKind::Server, result);
  if (result == TAVL_STATUS_INVALID_SESSION) {
    out_.say("\n" + error_text(text::kInvalidSession) + "\n\n");
  } else {
    line_break();
    server_.print_statement_results(session_, result, print_settings(settings_));
    // Rows lost to a library call that failed while the result was read: a batch job
    // must not take the statement as done.
    if (server_.tally().incomplete) {
      context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
    }
  }
  print_elapsed(sent);
  prompt();
}

void LoopLevel::refuse_script(const char* why) {
  if (script_mode_) {
    out_.say(strprintf("TAVL> %s\n\n", parse_.echo_text.c_str()));
  } else {
    out_.say("\n");
  }
  out_.say(error_text(text::kCantOpenScript, parse_.first_text.c_str(), why) + "\n\n");
  context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
  prompt();
}

// Kind 1: a nested script, run by a new loop level with its own parameters.
void LoopLevel::run_script() {
  if (!script_mode_) out_.spool_only("\n");
  if (context_.script_depth >= kMaxScriptDepth) {
    refuse_script((": " + too_deep_text()).c_str());
    return;
  }
  std::string path(parse_.first_text);
  FilePath where = services_.files.path_of(path);
  if (!where.refused.empty()) {
    refuse_script((": " + where.refused).c_str());
    return;
  }
  std::unique_ptr<InputStream> file = InputStream::open_file(where.path, out_);
  if (!file) {
    refuse_script("");
    return;
  }
  std::int32_t nested_count = parse_.script_arg_count;
  context_.variables.push_script_arguments(nested_count, parse_.second_text, parse_.third_text);
  parse_.script_arg_count = 0;
  parse_.clear_texts();
  clear_statement_buffers();
  nested_ran_ = true;
  if (!script_mode_) out_.say("\n");
  {
    ReaderStateGuard reader_state(context_.reader);
    ScriptDepth depth(context_.script_depth);
    statement_loop(context_, *file, true, path, services_, nested_count);
  }
  context_.variables.pop_script_arguments(positional_count_);
  prompt();
  if (settings_.exit_requested) {
    finished_ = true;
    if (session_.logged_in) server_.close_session(session_);
  }
}

// Kind 2: the shell escape.
void LoopLevel::run_shell_escape() {
  std::string command(parse_.first_text);
  CommandRunner& commands = services_.commands;
  bool succeeded = false;
  if (script_mode_) {
    succeeded = commands.run_command(command, out_);
  } else {
    out_.spool_only("\n");
    if (command.empty()) {
      succeeded = commands.run_interactive_shell(out_);
    } else {
      succeeded = commands.run_command(command, out_);
    }
  }
  if (!succeeded) context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
  out_.say("\n");
  prompt();
}

// Kind 3: echo.
void LoopLevel::run_echo() {
  if (!script_mode_) {
    out_.spool_only("\n");
    out_.say("\n");
  }
  out_.say(parse_.first_text);
  out_.say("\n\n");
  prompt();
}

// Kind 4: spool on to a file, or spool off.
void LoopLevel::run_spool() {
  if (parse_.first_text.empty()) {
    out_.spool_close();
    prompt_after_break();
    return;
  }
  if (!script_mode_) out_.say("\n");
  FilePath where = services_.files.path_of(parse_.first_text);
  if (where.refused.empty()) {
    out_.spool_open(where.path);
  } else {
    out_.spool_close();  // as when a spool file cannot be opened: spooling is off
    out_.say(error_text(text::kSpoolRefused, parse_.first_text.c_str(), where.refused.c_str()) +
             "\n");
    context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
  }
  prompt();
}

// Kind 5: exit or quit, with or without a status.
void LoopLevel::run_exit() {
  if (!parse_.first_text.empty()) {
    std::int32_t value = 0;
    if (!exit_status_value(parse_.first_text, value)) {
      parse_.fail(Message::BadExitStatus, parse_.first_text);
      run_error();
      return;
    }
    settings_.last_status = value;
    context_.job.exit_statement(value);
  }
  if (session_.logged_in) server_.close_session(session_);
  finished_ = true;
  settings_.exit_requested = true;
}

// Login and logout begin alike: the echo in script mode, the typed line's end in
// the spool file in interactive mode.
void LoopLevel::announce_session_statement() {
  if (script_mode_) {
    echo(parse_.echo_text);
    out_.say("\n");
  } else {
    out_.spool_only("\n");
  }
}

// Kind 6: log out.
void LoopLevel::run_logout() {
  announce_session_statement();
  if (!session_.logged_in) {
    out_.say("\n" + error_text(text::kNotLoggedIn) + "\n\n");
    context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
  } else {
    server_.close_session(session_);  // its error line, if any, before the blank line
    out_.say(strprintf("\n      User %s is logged out\n\n", session_.user_name));
    std::memset(session_.user_name, 0, sizeof session_.user_name);
  }
  prompt();
}

void LoopLevel::log_in() {
  auto asked = std::chrono::steady_clock::now();
  if (session_.logged_in) {
    std::memset(session_.user_name, 0, sizeof session_.user_name);
    server_.close_session(session_);
  }
  LoginMode mode{script_mode_, script_mode_};
  server_.open_session(session_, parse_credentials(parse_), mode, print_settings(settings_));
  print_elapsed(asked);
}

// Kind 7: log in, with the values given or asked for.
void LoopLevel::run_login() {
  announce_session_statement();
  if (!parse_.prompt_flag) {
    log_in();
  } else if (script_mode_) {
    out_.say("\n" + error_text(text::kOnlyInteractive) + "\n\n");
  } else {
    input_.get();  // the end of the line that held the statement
    if (ask_login_values(input_, services_.console, out_, parse_credentials(parse_),
                         LoginQuestions{true, true, nullptr})) {
      log_in();
    }
  }
  if (!session_.logged_in) context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
  prompt();
}

void LoopLevel::resize_buffers_if_needed() {
  if (!settings_.statement_size_changed) return;
  scanner_resize_buffer(settings_.max_statement_size);
  settings_.statement_size_changed = false;
}

// Kinds 8, 10 and 12: the setting was applied as soon as the statement was parsed.
void LoopLevel::run_setting() {
  prompt_after_break();
  resize_buffers_if_needed();
}

// Kind 9: the version banner.
void LoopLevel::run_version() {
  out_.say(version_banner());
  prompt();
}

// Kind 11: a variable assignment.
void LoopLevel::run_assignment() {
  AssignOutcome outcome =
      context_.variables.set(parse_.first_text, parse_.second_text, positional_count_);
  if (outcome == AssignOutcome::RefusedZero) {
    out_.say("\n" + error_text(text::kRefusedZero) + "\n");
    if (script_mode_) out_.say("\n");
  }
  prompt_after_break();
  resize_buffers_if_needed();
}

// Kind 13: a statement in error; its messages are printed framed.
void LoopLevel::run_error() {
  if (!script_mode_) {
    out_.spool_only("\n");
  } else {
    if (!in_error_) echo(parse_.echo_text);
    out_.say("\n");
  }
  parse_.messages.print_framed(out_);
  context_.job.statement_failed(FailureKind::Shell, kShellFailureStatus);
  prompt();
  parse_.kind = Kind::None;
}

}  // namespace

std::string too_deep_text() { return strprintf(text::kScriptsTooDeep, kMaxScriptDepth); }

FileNames& plain_file_names() {
  class PlainFileNames final : public FileNames {
   public:
    FilePath path_of(std::string_view name) override { return std::string(name); }
  };
  static PlainFileNames names;
  return names;
}

PrintSettings print_settings(const ShellSettings& settings) {
  return PrintSettings{settings.message_level, settings.column_width, settings.table_format};
}

Credentials parse_credentials(ParseRecord& parse) {
  return Credentials{parse.first_text, parse.second_text, parse.third_text};
}

void statement_loop(ShellContext& context, InputStream& input, bool non_interactive,
                    const std::string& input_name, const LoopServices& services,
                    std::int32_t positional_count) {
  LoopLevel level(context, input, non_interactive, input_name, services, positional_count);
  level.run();
}

}  // namespace tsh
