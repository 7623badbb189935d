// The checker's walk: one level per script, each statement read, substituted and parsed
// as the statement loop does it, then checked by its kind where the loop would carry it
// out. Nothing reaches a server, a command interpreter, a spool file or the console.
#include "check/checker.h"

#include <sys/stat.h>

#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "check/script_source.h"
#include "driver/reader.h"
#include "driver/shell_context.h"
#include "driver/statement_loop.h"
#include "language/messages.h"
#include "language/parser.h"
#include "language/substitute.h"

namespace tsh::check {
namespace {

// What starts every line of the shell's message table.
constexpr std::string_view kErrorPrefix = "zozera error: ";

// `text` fit for one line of the report, which is UTF-8 in every locale: control bytes,
// line breaks included, and bytes that are not UTF-8 as \xNN.
std::string one_line(std::string_view text) {
  return std::string(visible_text(text, Escapes{true, true, false, true}));
}

// A line of the parse record's messages as a finding's text.
std::string finding_text(std::string_view line) {
  if (line.starts_with(kErrorPrefix)) line.remove_prefix(kErrorPrefix.size());
  if (line.ends_with('\n')) line.remove_suffix(1);
  return one_line(line);
}

// The findings of one check in order. A statement met more than once (a nested script
// run again, a script that runs itself) reports each of its messages once.
class Findings {
 public:
  // Adds the messages of the statement at `script`:`line`.
  void add_statement(const std::string& script, std::int64_t line,
                     const std::vector<std::string>& messages) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
      // Two equal messages of one statement (two uses of one missing variable) are two.
      std::size_t occurrence = 0;
      for (std::size_t j = 0; j < i; ++j) occurrence += messages[j] == messages[i];
      std::string key = script + '\0' + std::to_string(line) + '\0' + std::to_string(occurrence) +
                        '\0' + messages[i];
      if (seen_.insert(std::move(key)).second) found_.push_back({script, line, messages[i]});
    }
  }
  std::vector<Finding> take() { return std::move(found_); }

 private:
  std::vector<Finding> found_;            // reported, in order
  std::unordered_set<std::string> seen_;  // keys of what was reported
};

// What every level of one check shares.
struct CheckState {
  ShellContext& context;        // the shell's state, as the statement loop would leave it
  ScriptFiles files;            // scripts opened so far
  Findings findings;            // what was found
  std::size_t nested_runs = 0;  // nested script runs followed so far
  bool stopped = false;         // an exit, a fatal error or the run limit: nothing more runs
};

// Counts one nested level while it is checked.
class NestedLevel {
 public:
  explicit NestedLevel(int& depth) : depth_(depth) { ++depth_; }
  ~NestedLevel() { --depth_; }
  NestedLevel(const NestedLevel&) = delete;
  NestedLevel& operator=(const NestedLevel&) = delete;

 private:
  int& depth_;
};

// Why the output channel could not open the spool file `name`, or nothing.
std::optional<std::string> spool_problem(const std::string& name) {
  if (name.size() > kSpoolNameMax) {
    return strprintf("names longer than %zu bytes are refused", kSpoolNameMax);
  }
  std::size_t slash = name.rfind('/');
  std::string directory = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return "directory " + directory + " does not exist";
  }
  if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "it is a directory";
  return std::nullopt;
}

// One script level: its statements, read and checked in turn.
class ScriptCheck {
 public:
  ScriptCheck(CheckState& state, const ScriptSource& source, const std::string& name,
              std::int32_t positional_count)
      : state_(state),
        context_(state.context),
        parse_(state.context.parse),
        source_(source),
        name_(name),
        positional_count_(positional_count) {}

  void run();

 private:
  void check_statement(bool in_error);
  void check_kind();
  void check_nested_script();
  void check_spool();
  void check_exit();
  void check_login();
  void check_assignment();
  void follow_statement_size();
  void report_parse_messages();
  void report_open_comment(std::uint64_t opened_at);
  void stop_fatally(std::string_view why);
  void report(const std::string& message) { report(std::vector<std::string>{message}); }
  void report(const std::vector<std::string>& messages) {
    state_.findings.add_statement(name_, line_, messages);
  }

  CheckState& state_;
  ShellContext& context_;
  ParseRecord& parse_;
  const ScriptSource& source_;
  const std::string& name_;  // the script as given or as named
  const std::int32_t positional_count_;
  SecureText statement_;             // the statement as read
  SecureText substituted_;           // the statement after substitution
  std::int64_t line_ = 1;            // line on which the current statement starts
  StatementStartLines start_lines_;  // the shell's own count
};

void ScriptCheck::run() {
  std::unique_ptr<InputStream> input = source_.stream(context_.output);
  if (!input) return report("can't read the copy of the script in memory (/proc/self/fd)");
  input->count_lines();
  for (bool finished = false; !finished && !state_.stopped;) {
    parse_.messages.clear();
    wipe(statement_);
    start_lines_.before_read(context_.reader);
    std::int32_t lines = 1;
    ReadResult read = read_statement(context_, statement_, *input, lines, true);
    finished = read.at_end;
    bool statement = read.outcome == ReadOutcome::Statement || read.outcome == ReadOutcome::Error;
    if (statement) {
      line_ = start_lines_.after_read(read, lines, statement_, *input);
      parse_.clear_texts();
      try {
        check_statement(read.outcome == ReadOutcome::Error);
      } catch (const std::bad_alloc&) {
        parse_.clear_texts();
        parse_.messages.clear();
        parse_.fail(Message::OutOfMemory);
        report_parse_messages();
      }
      parse_.clear_texts();
      wipe(substituted_);
    }
    if (read.ended_in_comment) report_open_comment(read.comment_opened_at);
    if (!statement) break;
  }
  input->close();
}

// The input ended inside a comment: the shell drops everything after its "/*" without a
// word and goes on as at the end of the script. Reported on the line of the "/*" (its
// '*' is the last byte the reader had taken then).
void ScriptCheck::report_open_comment(std::uint64_t opened_at) {
  line_ = source_.line_at(opened_at - 1);
  report("comment not closed: the rest of the script is never run");
}


void ScriptCheck::check_statement(bool in_error) {
  if (!in_error) {
    ShellVariables variables(context_.variables, context_.settings.last_status);
    Substitution result = substitute(statement_, variables, context_.locale,
                                     context_.settings.max_statement_size, parse_.messages);
    if (const char* fatal = fatal_substitution_text(result.outcome)) return stop_fatally(fatal);
    if (result.outcome == SubstituteOutcome::ReferenceError) {
      parse_.kind = Kind::Error;
      in_error = true;
    }
    substituted_ = std::move(result.text);
  }
  if (in_error) return report_parse_messages();
  parse_.begin_statement();
  parse_statement(substituted_, parse_, context_.settings);
  apply_setting_changes(parse_.settings, context_.settings);
  check_kind();
}

// What the statement loop would carry out, as far as it can go wrong without a server.
void ScriptCheck::check_kind() {
  switch (parse_.kind) {
    case Kind::Tavl:
    case Kind::Shell:
    case Kind::Echo:
    case Kind::Logout:
    case Kind::Version:
      break;
    case Kind::Script:
      check_nested_script();
      break;
    case Kind::Spool:
      check_spool();
      break;
    case Kind::Exit:
      check_exit();
      break;
    case Kind::Login:
      check_login();
      break;
    case Kind::MessageLevel:
    case Kind::ColumnWidth:
    case Kind::StatementSize:
      follow_statement_size();
      break;
    case Kind::Assign:
      check_assignment();
      follow_statement_size();
      break;
    case Kind::None:
    case Kind::Error:
      report_parse_messages();
      break;
  }
}

// A nested script is refused beyond the shell's depth and when it cannot be opened;
// otherwise it is checked with its arguments as $1..$n, then the caller's come back.
void ScriptCheck::check_nested_script() {
  std::string name(parse_.first_text);
  if (context_.script_depth >= kMaxScriptDepth) {
    return report("can't open file " + one_line(name) + ": " + too_deep_text());
  }
  std::shared_ptr<const ScriptSource> nested = state_.files.open(name);
  if (!nested) return report("can't open file " + one_line(name));
  if (state_.nested_runs >= kMaxNestedRuns) {
    report(
        strprintf("checking stopped after %zu nested script runs: scripts that run each "
                  "other this often would not end",
                  kMaxNestedRuns));
    state_.stopped = true;
    return;
  }
  ++state_.nested_runs;
  std::int32_t nested_count = parse_.script_arg_count;
  context_.variables.push_script_arguments(nested_count, parse_.second_text, parse_.third_text);
  parse_.script_arg_count = 0;
  parse_.clear_texts();
  {
    ReaderStateGuard reader_state(context_.reader);
    NestedLevel level(context_.script_depth);
    ScriptCheck(state_, *nested, name, nested_count).run();
  }
  context_.variables.pop_script_arguments(positional_count_);
}

void ScriptCheck::check_spool() {
  std::string name(parse_.first_text);
  if (name.empty()) return;  // spool off
  if (std::optional<std::string> problem = spool_problem(name)) {
    report("Unable to open log file " + one_line(name) + ": " + one_line(*problem));
  }
}

// An exit whose status does not fit is in error and the script goes on; any other
// exit ends the shell, nested scripts and all.
void ScriptCheck::check_exit() {
  std::string_view status = parse_.first_text;
  std::int32_t value = 0;
  if (!exit_status_value(status, value)) {
    return report(finding_text(format_message(Message::BadExitStatus, status)));
  }
  state_.stopped = true;
}

void ScriptCheck::check_login() {
  if (parse_.prompt_flag) report(text::kOnlyInteractive);
}

void ScriptCheck::check_assignment() {
  if (context_.variables.set(parse_.first_text, parse_.second_text, positional_count_) ==
      AssignOutcome::RefusedZero) {
    report(text::kRefusedZero);
  }
}

void ScriptCheck::follow_statement_size() {
  if (!context_.settings.statement_size_changed) return;
  scanner_resize_buffer(context_.settings.max_statement_size);
  context_.settings.statement_size_changed = false;
}

void ScriptCheck::report_parse_messages() {
  std::vector<std::string> messages;
  for (const SecureText& line : parse_.messages.lines()) messages.push_back(finding_text(line));
  if (messages.empty()) messages.push_back("statement in error");
  report(messages);
}

// A fatal error of the shell: reported, and nothing more would run.
void ScriptCheck::stop_fatally(std::string_view why) {
  report(kFatalErrorLabel + std::string(why));
  state_.stopped = true;
}

}  // namespace

std::string format_finding(const Finding& finding) {
  return one_line(finding.script) + ":" + std::to_string(finding.line) + ": " + finding.message;
}

CheckResult check_script(const std::string& path, const std::vector<std::string>& args,
                         GCLocale shell_locale) {
  CheckResult result;
  ShellContext context;
  context.locale = shell_locale;
  CheckState state{context, {}, {}};
  std::shared_ptr<const ScriptSource> source = state.files.open(path);
  if (!source) return result;
  result.opened = true;
  context.variables.init_positional_parameters(
      path, std::vector<std::string_view>(args.begin(), args.end()));
  scanner_create_buffer(context.settings.max_statement_size, context.output);
  ScriptCheck(state, *source, path, static_cast<std::int32_t>(args.size())).run();
  result.findings = state.findings.take();
  return result;
}

}  // namespace tsh::check
