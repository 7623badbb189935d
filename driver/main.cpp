// tsh, the command shell of the Qubeon database server: start-up, the command line,
// the optional command-line login, the statement loop, and the orderly shutdown.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/banner.h"
#include "driver/command_line.h"
#include "driver/history_store.h"
#include "driver/line_editor.h"
#include "driver/login_dialogue.h"
#include "driver/password_file.h"
#include "driver/restrictions.h"
#include "driver/shell_context.h"
#include "driver/shell_escape.h"
#include "driver/statement_history.h"
#include "driver/statement_loop.h"
#include "language/parser.h"
#include "locale/qubglob.h"
#include "platform/console/termination.h"
#include "server/data_table.h"
#include "server/dynamic_client_library.h"
#include "server/hidden_input.h"
#include "server/recording_client_library.h"
#include "server/json_text.h"
#include "server/session.h"

namespace tsh {
namespace {

// The localization handles the shell works with.
struct Locales {
  GCLocale shell = 0;  // the shell's own locale
  GCLocale utf8 = 0;   // UTF-8, in which statements are scanned
};

constexpr const char* kLocalizationError = "Error initializing localization module";

std::string installation_root(TextSink& out) {
  const char* root = std::getenv("KELVAPATH");
  if (root == nullptr) out.fatal("KELVAPATH not set");
  return root;
}

Locales start_localization(const std::string& root, TextSink& out) {
  std::string locale_dir = root + "/locale";
  if (GCInit(locale_dir.c_str(), 0, 0, 0, 0) != 0) out.fatal(kLocalizationError);
  Locales locales;
  int32_t status = 0;
  locales.shell = adGlobGetQubLocale(&status);
  if (status != 0 && status != ADGLOB_STATUS_DEFAULTED) out.fatal(kLocalizationError);
  locales.utf8 = adGlobGetUTF8Locale(&status);
  if (status != 0) out.fatal(kLocalizationError);
  scanner_set_locales(locales.shell, locales.utf8,
                      GCConversionRatio(locales.shell, locales.utf8, 0));
  return locales;
}

// TSH_FORMAT and TSH_FORMAT_MESSAGES: result tables as data, and where everything else
// goes. A value the shell does not know is one error line, and changes nothing.
void apply_output_environment(ShellSettings& settings, OutputChannel& out) {
  const char* format = std::getenv("TSH_FORMAT");
  if (format != nullptr && format[0] != '\0' &&
      !table_format_named(format, settings.table_format)) {
    out.error_line(
        strprintf("TSH_FORMAT=%s is not csv, tsv or json; tables are printed as "
                  "fixed-width tables",
                  format));
  }
  const char* messages = std::getenv("TSH_FORMAT_MESSAGES");
  if (messages == nullptr || messages[0] == '\0' || std::strcmp(messages, "stdout") == 0) return;
  if (std::strcmp(messages, "stderr") == 0) {
    out.send_console_to_stderr();
  } else {
    out.error_line(
        strprintf("TSH_FORMAT_MESSAGES=%s is not stderr or stdout; everything "
                  "stays on standard output",
                  messages));
  }
}

// What the run log shows of the command-line login: never its password.
std::string command_line_login_text(const CommandLine& line) {
  std::string text = "login " + std::string(line.user);
  if (!line.host.empty()) text += " on " + std::string(line.host);
  return text;
}

// The login that -l, -u, -p or -s ask for, before the statement loop runs: the core
// login then treats it as interactive, whatever the input. The password file may give
// the password. A batch job counts it as a statement "at the command line".
void command_line_login(ShellContext& context, CommandLine& line, const LoopServices& services) {
  BatchJob& job = context.job;
  JobStatement statement{"command line", "login", command_line_login_text(line),
                         std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
  services.server.clear_held_messages();
  Credentials credentials{line.user, line.password, line.host};
  LoginQuestions questions;
  OutputChannel& out = context.output;
  questions.stored_password = [&out](std::string_view host, std::string_view user,
                                     SecureText& password) {
    std::string path = password_file_path();
    auto warn = [&out](std::string_view text) { out.warning(text); };
    return !path.empty() && look_up_password(path, host, user, password, warn);
  };
  if (ask_login_values(*line.input, services.console, out, credentials, questions)) {
    auto asked = std::chrono::steady_clock::now();
    LoginMode mode{line.non_interactive, false};
    services.server.open_session(context.session, credentials, mode,
                                 print_settings(context.settings));
    if (job.timing()) out.say(elapsed_line(std::chrono::steady_clock::now() - asked));
  }
  wipe(line.user);
  wipe(line.password);
  wipe(line.host);
  if (!context.session.logged_in) job.statement_failed(FailureKind::Shell, kShellFailureStatus);
  if (job.tracks_statements()) job.finish_statement(statement, 0, services.server.tally(), out);
}

void shut_down(ShellContext& context, const Locales& locales, Server& server) {
  context.variables.release();
  context.parse.clear_texts();
  context.parse.messages.clear();
  scanner_release();
  context.output.spool_close();
  if (context.job.tracks_statements()) context.job.finish_input(context.output);
  server.clear_held_messages();
  server.stop_statement_libraries();
  context.job.print_report(context.output);
  context.output.say("\n  TavL Shell completed\n\n");
  if (GCReleaseLocale(locales.utf8, 0) != 0 || GCReleaseLocale(locales.shell, 0) != 0) {
    context.output.fatal("Error terminating localization module");
  }
  GCTerm(0);
  context.output.flush();
}

// What an interactive shell at a terminal adds: Ctrl-C as a request, and, when lines are
// edited, the editor and the history. Saves the history at the end, also an end by
// SIGTERM or SIGHUP, after the terminal mode is restored.
class InteractiveTerminal {
 public:
  InteractiveTerminal(CommandLine& line, OutputChannel& out) : out_(out) {
    if (line.non_interactive || ::isatty(STDIN_FILENO) != 1) return;
    enable_interrupt_requests();
    if (!line_editing_wanted(out.console_stream())) return;
    auto warn = [&out](std::string_view text) { out.warning(text); };
    editor_ = terminal_line_editor(out.console_stream(), warn);
    if (!editor_) return;  // lines are then read as typed, without editing
    store_ = std::make_unique<HistoryStore>(history_settings_from_environment(warn), warn);
    history_ = std::make_unique<StatementHistory>(*store_, *editor_);
    line.input = InputStream::edited(*editor_, *history_, out);
    out.hold_unfinished_console_line();
    out.push_termination_cleanup([this] { end(); });
    cleanup_pushed_ = true;
  }
  ~InteractiveTerminal() {
    if (cleanup_pushed_) out_.pop_termination_cleanup();
    end();
  }
  InteractiveTerminal(const InteractiveTerminal&) = delete;
  InteractiveTerminal& operator=(const InteractiveTerminal&) = delete;

  // Where the loop tells of the statements typed.
  StatementNotes& notes() {
    return history_ ? static_cast<StatementNotes&>(*history_) : no_statement_notes();
  }

 private:
  void end() {
    if (!history_) return;
    editor_->restore_terminal();
    history_->save();
    history_.reset();
  }

  OutputChannel& out_;
  bool cleanup_pushed_ = false;  // end() is one of the channel's termination cleanups
  std::unique_ptr<LineEditor> editor_;
  std::unique_ptr<HistoryStore> store_;
  std::unique_ptr<StatementHistory> history_;
};

int run_shell(ShellContext& context, int argc, char** argv) {
  OutputChannel& out = context.output;
  // Where the console's text goes is settled first, so that every line, the fatal
  // errors of start-up included, goes there.
  apply_output_environment(context.settings, out);
  JobOptions job_options = job_options_from_environment(out);
  // The gateway to the server exists from the first moment, so that every fatal exit
  // stops the statement libraries by the stop rule.
  std::unique_ptr<ClientLibrary> library = record_if_asked(bound_client_library(out), out);
  std::unique_ptr<Console> console = terminal_console(out);
  Server server(*library, out, *console, take_interrupt_request);
  out.set_fatal_hook([&server] { server.stop_statement_libraries(); });
  std::string root = installation_root(out);
  Locales locales = start_localization(root, out);
  context.locale = locales.shell;
  server.set_json_text(JsonText(locales.shell, locales.utf8));
  CommandLine line = interpret_command_line(argc, argv, root, out);
  if (line.message_level) context.settings.message_level = *line.message_level;
  context.variables.init_positional_parameters(line.input_name, line.arguments);
  scanner_create_buffer(context.settings.max_statement_size, out);
  if (!server.start_current_library()) out.fatal(text::kLibraryStartFailed);
  bool person_at_terminal = !line.non_interactive && ::isatty(STDIN_FILENO) == 1;
  context.job.start(std::move(job_options), person_at_terminal, out,
                    JsonText(locales.shell, locales.utf8));
  // Ended by SIGTERM or SIGHUP: the run log's last record says so.
  out.push_termination_cleanup([&context] {
    context.job.write_end(128 + static_cast<int>(g_termination_signal),
                          static_cast<int>(g_termination_signal));
  });
  out.say(version_banner());
  Restrictions restrictions = restrictions_from_environment();
  ConfinedFileNames confined_names(restrictions.directory);
  {
    InteractiveTerminal terminal(line, out);
    // Lines are counted from the first byte, a command-line login's answers included.
    if (context.job.tracks_statements()) line.input->count_lines();
    LoopServices services{
        server, *console, restrictions.no_shell_escape ? refused_commands() : system_commands(),
        restrictions.confined ? static_cast<FileNames&>(confined_names) : plain_file_names(),
        terminal.notes()};
    if (line.login_requested) command_line_login(context, line, services);
    if (!context.job.stopped()) {
      statement_loop(context, *line.input, line.non_interactive, line.input_name, services,
                     static_cast<std::int32_t>(line.arguments.size()));
    }
  }
  shut_down(context, locales, server);
  out.set_fatal_hook(nullptr);
  out.pop_termination_cleanup();
  int status = context.job.exit_status(context.settings.last_status, out.standard_output_lost());
  context.job.write_end(status, 0);
  return status;
}

}  // namespace
}  // namespace tsh

namespace {

// A standard descriptor the shell was started without (`tsh -i <&-`) is opened on
// /dev/null, so that no file the shell opens later takes its number: statements are
// never read from a world file, and output never lands in the spool file twice.
void open_missing_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) ::close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_missing_standard_descriptors();
  auto context = std::make_unique<tsh::ShellContext>();
  tsh::install_termination_handlers(context->output);
  return tsh::run_shell(*context, argc, argv);
}
