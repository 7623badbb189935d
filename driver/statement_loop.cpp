// The statement loop and the execution of each kind of statement: one small function
// per kind, chosen by a switch that the compiler checks for every kind.
#include "driver/statement_loop.h"

#include <array>
#include <cstring>
#include <new>

#include "driver/banner.h"
#include "driver/login_dialogue.h"
#include "base/output.h"
#include "driver/reader.h"
#include "driver/shell_escape.h"
#include "language/parse_record.h"
#include "language/parser.h"
#include "language/settings.h"
#include "language/substitute.h"
#include "language/variables.h"
#include "server/printers.h"

namespace tsh {
namespace {

int g_script_depth = 0;  // nested script levels now running

// Counts one nested level while it runs, also when a fatal exit that returns (a fuzz
// target's) leaves it by an exception.
class ScriptDepth {
 public:
  ScriptDepth() { ++g_script_depth; }
  ~ScriptDepth() { --g_script_depth; }
  ScriptDepth(const ScriptDepth&) = delete;
  ScriptDepth& operator=(const ScriptDepth&) = delete;
};

// One loop level: its parameters and the state of the statement being carried out.
class LoopLevel {
 public:
  LoopLevel(InputStream& input, bool non_interactive, const std::string& name,
            const LoopServices& services, std::int32_t positional_count)
      : input_(input),
        script_mode_(non_interactive),
        name_(name),
        services_(services),
        server_(services.server),
        session_(services.session),
        positional_count_(positional_count) {}

  void run();

 private:
  bool read_substitute_parse();
  void note_in_history(Kind kind);
  void carry_out();
  void clear_statement_buffers();

  // Output conventions of the loop.
  void prompt() {
    if (!script_mode_) say("TAVL> ");
  }
  void line_break() {
    if (script_mode_) {
      say("\n");
    } else {
      spool_only("\n");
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
  void resize_buffers_if_needed();
  void refuse_script(const char* why);

  InputStream& input_;
  const bool script_mode_;        // statements are echoed instead of prompted for
  const std::string& name_;       // input name, shown when closing fails
  const LoopServices& services_;  // shared by all levels
  Server& server_;                // the gateway to the server
  Session& session_;              // the connection
  const std::int32_t positional_count_;
  SecureText statement_;    // the statement as read
  SecureText substituted_;  // the statement after substitution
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
  say(shown);
}

void LoopLevel::clear_statement_buffers() {
  wipe(statement_);
  wipe(substituted_);
}

void LoopLevel::run() {
  prompt();
  for (;;) {
    g_parse.messages.clear();
    server_.clear_held_messages();
    try {
      if (read_substitute_parse()) carry_out();
    } catch (const std::bad_alloc&) {
      g_parse.clear_texts();
      g_parse.messages.clear();
      g_parse.fail(Message::OutOfMemory);
      in_error_ = true;
      run_error();
    }
    clear_statement_buffers();
    if (finished_) break;
  }
  if (script_mode_ && !input_.close()) {
    say(strprintf("\n      qubtsh error: can't close file: %s\n", name_.c_str()));
  }
}

// Reads the next statement and brings it to the point where its kind is known; false
// when the input ended before a statement began.
bool LoopLevel::read_substitute_parse() {
  ReadResult read = read_statement(statement_, input_, line_number_, script_mode_);
  finished_ = read.at_end;
  if (read.outcome == ReadOutcome::Nothing) return false;
  if (read.outcome == ReadOutcome::Interrupted) {
    if (input_.edited()) services_.history.line_discarded();
    line_number_ = 1;
    say("\n");
    prompt();
    return false;
  }
  line_number_ = 1;
  g_parse.clear_texts();
  in_error_ = read.outcome == ReadOutcome::Error;
  if (!in_error_) {
    std::int32_t status = static_cast<std::int32_t>(statement_.size());
    substituted_ = substitute_statement(statement_, status);
    in_error_ = status == -1;
  }
  if (in_error_) {
    if (input_.edited()) note_in_history(Kind::Error);
    if (script_mode_) echo(statement_);
    return true;
  }
  g_parse.kind = Kind::None;
  g_parse.script_arg_count = 0;
  parse_statement(substituted_);
  if (input_.edited()) note_in_history(g_parse.kind);
  return true;
}

// Tells the history of a statement typed at the prompt, before it runs (an exit ends
// the loop, a nested script reads other input).
void LoopLevel::note_in_history(Kind kind) {
  services_.history.statement_read(kind, statement_, substituted_, input_.edited_line_done());
}

void LoopLevel::carry_out() {
  nested_ran_ = false;
  switch (g_parse.kind) {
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
    g_parse.clear_texts();
    wipe(substituted_);
  }
}

// Kind 0: a statement for the server.
void LoopLevel::run_tavl() {
  if (script_mode_) echo(g_parse.echo_text);
  if (!session_.logged_in) {
    line_break();
    say("\n      qubtsh error: Not logged in to Qubeon\n\n");
    prompt();
    return;
  }
  int result = server_.execute(session_, g_parse.first_text);
  g_settings.last_status = result;
  if (result == TAVL_STATUS_INVALID_SESSION) {
    say("\n      qubtsh error: Invalid TavL Session ID\n\n");
  } else {
    line_break();
    server_.print_statement_results(session_, result, print_settings());
  }
  prompt();
}

void LoopLevel::refuse_script(const char* why) {
  if (script_mode_) {
    say(strprintf("TAVL> %s\n\n", g_parse.echo_text.c_str()));
  } else {
    say("\n");
  }
  say(strprintf("      qubtsh error: can't open file %s%s\n\n", g_parse.first_text.c_str(), why));
  prompt();
}

// Kind 1: a nested script, run by a new loop level with its own parameters.
void LoopLevel::run_script() {
  if (!script_mode_) spool_only("\n");
  if (g_script_depth >= kMaxScriptDepth) {
    refuse_script(strprintf(": scripts nested deeper than %d levels", kMaxScriptDepth).c_str());
    return;
  }
  std::string path(g_parse.first_text);
  FilePath where = services_.files.path_of(path);
  if (!where.refused.empty()) {
    refuse_script((": " + where.refused).c_str());
    return;
  }
  std::unique_ptr<InputStream> file = InputStream::open_file(where.path);
  if (!file) {
    refuse_script("");
    return;
  }
  std::int32_t nested_count = g_parse.script_arg_count;
  push_script_arguments();
  g_parse.clear_texts();
  clear_statement_buffers();
  nested_ran_ = true;
  if (!script_mode_) say("\n");
  {
    ReaderStateGuard reader_state;
    ScriptDepth depth;
    statement_loop(*file, true, path, services_, nested_count);
  }
  pop_script_arguments(positional_count_);
  prompt();
  if (g_settings.exit_requested) {
    finished_ = true;
    if (session_.logged_in) server_.close_session(session_);
  }
}

// Kind 2: the shell escape.
void LoopLevel::run_shell_escape() {
  std::string command(g_parse.first_text);
  CommandRunner& commands = services_.commands;
  if (script_mode_) {
    commands.run_command(command);
  } else {
    spool_only("\n");
    if (command.empty()) {
      commands.run_interactive_shell();
    } else {
      commands.run_command(command);
    }
  }
  say("\n");
  prompt();
}

// Kind 3: echo.
void LoopLevel::run_echo() {
  if (!script_mode_) {
    spool_only("\n");
    say("\n");
  }
  say(g_parse.first_text);
  say("\n\n");
  prompt();
}

// Kind 4: spool on to a file, or spool off.
void LoopLevel::run_spool() {
  if (g_parse.first_text.empty()) {
    spool_close();
    if (!script_mode_) say("\nTAVL> ");
    return;
  }
  if (!script_mode_) say("\n");
  FilePath where = services_.files.path_of(g_parse.first_text);
  if (where.refused.empty()) {
    spool_open(where.path);
  } else {
    spool_close();  // as when a spool file cannot be opened: spooling is off
    say(strprintf("      qubtsh error: Unable to open log file %s: %s\n",
                  g_parse.first_text.c_str(), where.refused.c_str()));
  }
  prompt();
}

// Parses the leading decimal digits of `text`; false when the value does not fit
// a signed 32-bit status.
bool exit_status_value(std::string_view text, std::int32_t& value) {
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > INT32_MAX) return false;
  }
  value = static_cast<std::int32_t>(number);
  return true;
}

// Kind 5: exit or quit, with or without a status.
void LoopLevel::run_exit() {
  if (!g_parse.first_text.empty()) {
    std::int32_t value = 0;
    if (!exit_status_value(g_parse.first_text, value)) {
      g_parse.fail(Message::BadExitStatus, g_parse.first_text);
      run_error();
      return;
    }
    g_settings.last_status = value;
  }
  if (session_.logged_in) server_.close_session(session_);
  finished_ = true;
  g_settings.exit_requested = true;
}

// Login and logout begin alike: the echo in script mode, the typed line's end in
// the spool file in interactive mode.
void LoopLevel::announce_session_statement() {
  if (script_mode_) {
    echo(g_parse.echo_text);
    say("\n");
  } else {
    spool_only("\n");
  }
}

// Kind 6: log out.
void LoopLevel::run_logout() {
  announce_session_statement();
  say("\n");
  if (!session_.logged_in) {
    say("      qubtsh error: Not logged in to Qubeon\n\n");
  } else {
    server_.close_session(session_);
    say(strprintf("      User %s is logged out\n\n", session_.user_name));
    std::memset(session_.user_name, 0, sizeof session_.user_name);
  }
  prompt();
}

void LoopLevel::log_in() {
  if (session_.logged_in) {
    std::memset(session_.user_name, 0, sizeof session_.user_name);
    server_.close_session(session_);
  }
  LoginMode mode{script_mode_, script_mode_};
  server_.open_session(session_, parse_credentials(), mode, print_settings());
}

// Kind 7: log in, with the values given or asked for.
void LoopLevel::run_login() {
  announce_session_statement();
  if (!g_parse.prompt_flag) {
    log_in();
  } else if (script_mode_) {
    say("\n      qubtsh error: This is only available in interactive mode.\n\n");
  } else {
    input_.get();  // the end of the line that held the statement
    if (ask_login_values(input_, services_.console, parse_credentials(),
                         LoginQuestions{true, true, nullptr})) {
      log_in();
    }
  }
  prompt();
}

void LoopLevel::resize_buffers_if_needed() {
  if (!g_settings.statement_size_changed) return;
  scanner_resize_buffer(g_settings.max_statement_size);
  g_settings.statement_size_changed = false;
}

// Kinds 8, 10 and 12: the parser has applied the setting already.
void LoopLevel::run_setting() {
  if (!script_mode_) say("\nTAVL> ");
  resize_buffers_if_needed();
}

// Kind 9: the version banner.
void LoopLevel::run_version() {
  say(version_banner());
  prompt();
}

// Kind 11: a variable assignment.
void LoopLevel::run_assignment() {
  AssignOutcome outcome = set_variable(g_parse.first_text, g_parse.second_text, positional_count_);
  if (outcome == AssignOutcome::RefusedZero && script_mode_) say("\n");
  if (!script_mode_) say("\nTAVL> ");
  resize_buffers_if_needed();
}

// Kind 13: a statement in error; its messages are printed framed.
void LoopLevel::run_error() {
  if (!script_mode_) {
    spool_only("\n");
  } else {
    if (!in_error_) echo(g_parse.echo_text);
    say("\n");
  }
  g_parse.messages.print_framed();
  prompt();
  g_parse.kind = Kind::None;
}

}  // namespace

FileNames& plain_file_names() {
  class PlainFileNames final : public FileNames {
   public:
    FilePath path_of(std::string_view name) override { return std::string(name); }
  };
  static PlainFileNames names;
  return names;
}

PrintSettings print_settings() {
  return PrintSettings{g_settings.message_level, g_settings.column_width, g_settings.table_format};
}

Credentials parse_credentials() {
  return Credentials{g_parse.first_text, g_parse.second_text, g_parse.third_text};
}

void statement_loop(InputStream& input, bool non_interactive, const std::string& input_name,
                    const LoopServices& services, std::int32_t positional_count) {
  LoopLevel level(input, non_interactive, input_name, services, positional_count);
  level.run();
}

}  // namespace tsh
