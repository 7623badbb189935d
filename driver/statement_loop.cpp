// The statement loop and the execution of each kind of statement, dispatched from a
// table of small functions, one per kind.
#include "driver/statement_loop.h"

#include <array>
#include <cstring>
#include <new>

#include "driver/banner.h"
#include "driver/login_dialogue.h"
#include "driver/output.h"
#include "driver/reader.h"
#include "driver/shell_escape.h"
#include "language/parse_record.h"
#include "language/parser.h"
#include "language/settings.h"
#include "language/substitute.h"
#include "language/variables.h"
#include "platform/codepage.h"
#include "server/libtavl.h"
#include "server/printers.h"

namespace tsh {
namespace {

int g_script_depth = 0;  // nested script levels now running

// One loop level: its parameters and the state of the statement being carried out.
class LoopLevel {
 public:
  LoopLevel(InputStream& input, bool non_interactive, const std::string& name, Session& session,
            std::int32_t positional_count)
      : input_(input),
        script_mode_(non_interactive),
        name_(name),
        session_(session),
        positional_count_(positional_count) {}

  void run();

 private:
  using Action = void (LoopLevel::*)();

  bool read_substitute_parse();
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
  const bool script_mode_;      // statements are echoed instead of prompted for
  const std::string& name_;     // input name, shown when closing fails
  Session& session_;            // shared by all levels
  const std::int32_t positional_count_;
  SecureText statement_;        // the statement as read
  SecureText substituted_;      // the statement after substitution
  std::int32_t line_number_ = 1;
  int reader_status_ = 0;       // the reader's result; -1 for a statement in error
  bool finished_ = false;       // end after the current statement
  bool nested_ran_ = false;     // a nested script ran and cleared the texts itself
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
    held_messages().clear();
    try {
      if (read_substitute_parse()) carry_out();
    } catch (const std::bad_alloc&) {
      g_parse.clear_texts();
      g_parse.messages.clear();
      g_parse.fail(Message::OutOfMemory);
      reader_status_ = -1;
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
  reader_status_ = read.status;
  finished_ = read.at_end;
  if (read.ended_before) return false;
  line_number_ = 1;
  g_parse.clear_texts();
  if (reader_status_ != -1) {
    std::int32_t status = reader_status_;
    substituted_ = substitute_statement(statement_, status);
    reader_status_ = status;
  }
  if (reader_status_ == -1) {
    if (script_mode_) echo(statement_);
    return true;
  }
  g_parse.kind = KIND_NONE;
  g_parse.script_arg_count = 0;
  g_library.loop_non_interactive = script_mode_;
  parse_statement(substituted_);
  return true;
}

void LoopLevel::carry_out() {
  static constexpr std::array<Action, 13> kActions{
      &LoopLevel::run_tavl,    &LoopLevel::run_script,     &LoopLevel::run_shell_escape,
      &LoopLevel::run_echo,    &LoopLevel::run_spool,      &LoopLevel::run_exit,
      &LoopLevel::run_logout,  &LoopLevel::run_login,      &LoopLevel::run_setting,
      &LoopLevel::run_version, &LoopLevel::run_setting,    &LoopLevel::run_assignment,
      &LoopLevel::run_setting};
  nested_ran_ = false;
  std::int32_t kind = g_parse.kind;
  if (kind >= 0 && kind < static_cast<std::int32_t>(kActions.size())) {
    (this->*kActions[static_cast<std::size_t>(kind)])();
  } else {
    run_error();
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
  SecureText& text = g_parse.second_text;
  text.assign(g_parse.first_text.size(), '\0');
  OemToCharBuffA(g_parse.first_text.data(), text.data(),
                 static_cast<std::uint32_t>(g_parse.first_text.size()));
  int result = g_library.legacy_server ? TavlExec(session_.id, text.c_str())
                                       : TavLExec(session_.id, text.c_str(), 0);
  g_settings.last_status = result;
  if (result == TAVL_STATUS_INVALID_SESSION) {
    say("\n      qubtsh error: Invalid TavL Session ID\n\n");
  } else {
    line_break();
    if (result < 2 && session_.record.column_count != 0) {
      print_current_messages(session_.id, session_.record, 1, true);
    }
    if (g_library.legacy_server) {
      print_legacy_results(session_.id, false);
    } else {
      print_current_results(session_.id, session_.record, false);
    }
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
  std::unique_ptr<InputStream> file = InputStream::open_file(path);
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
    ++g_script_depth;
    statement_loop(*file, true, path, session_, nested_count);
    --g_script_depth;
  }
  pop_script_arguments(positional_count_);
  prompt();
  if (g_settings.exit_requested) {
    finished_ = true;
    if (session_.logged_in) close_session(session_);
  }
}

// Kind 2: the shell escape.
void LoopLevel::run_shell_escape() {
  std::string command(g_parse.first_text);
  if (script_mode_) {
    run_command(command);
  } else {
    spool_only("\n");
    if (command.empty()) {
      run_interactive_shell();
    } else {
      run_command(command);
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
  spool_open(g_parse.first_text);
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
  if (session_.logged_in) close_session(session_);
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
    close_session(session_);
    say(strprintf("      User %s is logged out\n\n", g_library.logged_in_user));
    std::memset(g_library.logged_in_user, 0, sizeof g_library.logged_in_user);
  }
  prompt();
}

void LoopLevel::log_in() {
  if (session_.logged_in) {
    std::memset(g_library.logged_in_user, 0, sizeof g_library.logged_in_user);
    close_session(session_);
  }
  open_session(session_, script_mode_);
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
    if (ask_login_values(input_, LoginQuestions{true, true})) log_in();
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
    if (reader_status_ != -1) echo(g_parse.echo_text);
    say("\n");
  }
  g_parse.messages.print_framed();
  prompt();
  g_parse.kind = KIND_NONE;
}

}  // namespace

void statement_loop(InputStream& input, bool non_interactive, const std::string& input_name,
                    Session& session, std::int32_t positional_count) {
  LoopLevel level(input, non_interactive, input_name, session, positional_count);
  level.run();
}

}  // namespace tsh
