// Fuzz target: the whole statement loop on arbitrary script bytes, against a fixed world
// (a current and a legacy server, users, tables, messages, a broken legacy message
// stack, session limits), so that login, tables, spool, nested scripts, settings and
// variables are fuzzed together. Started as the shell starts, except that the fatal
// exit returns here, the shell escape only records, file names resolve inside one
// temporary directory and the console has no terminal unless the input asks for one.
// The first byte chooses: bit 0 interactive mode, bit 1 a command-line login (admin on
// localhost) before the loop, bit 2 a console that types passwords, bits 3-4 what a
// failure does (continue, stop, report, report), bit 5 timing, bit 6 a run log; the rest
// is the input.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "driver/input_stream.h"
#include "driver/reader.h"
#include "driver/shell_context.h"
#include "driver/shell_escape.h"
#include "driver/statement_loop.h"
#include "fuzz/fuzz_support.h"
#include "language/parse_record.h"
#include "language/parser.h"
#include "language/settings.h"
#include "language/variables.h"
#include "platform/sim/process_state.h"
#include "server/client_library.h"
#include "server/fake_client_library.h"
#include "server/session.h"

namespace {

constexpr const char* kWorld = R"({"servers": [
 {"hosts": ["localhost", "127.0.0.1"], "release": "6.5.5", "max_sessions": 3,
  "users": [{"name": "admin", "password": "password"},
            {"name": "old", "password": "pw", "expired": true},
            {"name": "fresh", "password": "pw", "must_change": true}],
  "statements": [
   {"match": "display t",
    "columns": [{"name": "flag", "type": "bool"}, {"name": "amount", "type": "double"},
                {"name": "note", "type": "text"}, {"name": "odd", "type": 9}],
    "rows": [[true, 2.5, "short", "x"], [null, 1e308, null, null], [false, -0.0, "\u00e9\u0001", 7]],
    "messages": [{"level": 0, "number": 1, "text": "at exec", "at": "exec"},
                 {"level": 1, "number": 2, "text": "at describe", "at": "describe"},
                 {"level": 3, "number": 3, "text": "at define", "at": "define"},
                 {"level": 1, "number": 4, "text": "in batch 1", "at": "batch:1"},
                 {"level": 7, "number": 5, "text": "level seven"},
                 {"level": -3, "number": 1241045, "text": "done"}]},
   {"match": "many", "columns": [{"name": "n", "type": "double"}],
    "rows": [[1], [2], [3]], "repeat_rows": 25,
    "messages": [{"level": 2, "number": 6, "text": "after batch 2", "at": "batch:2"}]},
   {"match": "fail", "status": 2,
    "messages": [{"level": 2, "number": 7, "text": "it failed"}]},
   {"match": "gone", "status": 110},
   {"match": "long message",
    "messages": [{"level": 6, "number": -1, "text": "a message text longer than the record's field of two hundred and fifty-six bytes, with more words after it to go beyond the field, and more, and more, and more, and still more, until it is well past the end of that field somewhere around here"}]}]},
 {"hosts": ["old-host"], "release": "6.2", "max_sessions": 1,
  "users": [{"name": "admin", "password": "password"},
            {"name": "fresh", "password": "pw", "must_change": true}],
  "statements": [
   {"match": "legacy t",
    "columns": [{"name": "i", "type": 0}, {"name": "u", "type": 2}, {"name": "s", "type": 3},
                {"name": "us", "type": 4}, {"name": "d", "type": 5}, {"name": "t", "type": 6},
                {"name": "d7", "type": 7}, {"name": "x", "type": 12}],
    "rows": [[1, 2, 3, 4, 5.5, "six", 7.5, "x"], [null, null, null, null, null, null, null, null],
             [-1, 3000000000, 1e308, -1, -0.0, "", 1e-300, 8]],
    "messages": [{"level": 0, "number": 0, "text": "plain line"},
                 {"level": 2, "number": 8, "text": "legacy message"}]},
   {"match": "break", "status": 2, "broken_message_stack": true,
    "messages": [{"level": 2, "number": 9, "text": "the stack breaks after this"}]}]},
 {"hosts": ["busy"], "release": "6.5", "max_sessions": 0,
  "users": [{"name": "admin", "password": "password"}]}
]})";

// Nested scripts that the script statement finds by these names.
struct ScriptFile {
  const char* name;
  const char* text;
};
constexpr ScriptFile kScripts[] = {
    {"n1.tsh", "echo in n1 $0 $1 $2;\nset inner = 1;\ndisplay t;\ntsh n2.tsh a 'b c';\necho back $1;\n"},
    {"n2.tsh", "login admin password on old-host;\nlegacy t;\nlogout;\necho 'unclosed;\n"},
    {"deep.tsh", "echo deeper;\ntsh deep.tsh;\n"},
    {"exit.tsh", "echo leaving;\nexit 3;\n"},
    {"spool.tsh", "spool on to inner.log;\necho spooled;\nspool off;\n"},
    {"fatal.tsh", "login admin password on old-host;\nbreak;\necho never;\n"},
};
constexpr std::size_t kSpoolFiles = 4;

// The directory every file name resolves into; removed with its files at exit.
std::string g_directory;

void remove_directory() {
  for (const char* sub : {"/scripts", "/spool", "/locale", ""}) {
    std::string dir = g_directory + sub;
    if (DIR* listing = opendir(dir.c_str())) {
      while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
      }
      closedir(listing);
    }
    rmdir(dir.c_str());
  }
}

void write_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) std::abort();
}

// Script names resolve to the nested scripts above ("dir" to a directory, any other to a
// missing file); spool names to a few spool files of their own, so a spool file never
// overwrites a script and a script never reads a spool file that grows as it is read.
class FuzzFileNames final : public tsh::FileNames {
 public:
  explicit FuzzFileNames(const tsh::ParseRecord& parse) : parse_(parse) {}
  tsh::FilePath path_of(std::string_view name) override {
    if (name == "dir") return g_directory;
    if (parse_.kind == tsh::Kind::Script) {
      for (const ScriptFile& script : kScripts) {
        if (name == script.name) return g_directory + "/scripts/" + script.name;
      }
      return g_directory + "/scripts/missing";
    }
    std::size_t hash = 0;
    for (char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
    return g_directory + "/spool/" + std::to_string(hash % kSpoolFiles) + ".log";
  }

 private:
  const tsh::ParseRecord& parse_;  // tells a script statement from a spool statement
};

// The shell escape records its commands; nothing reaches a command interpreter.
class RecordingCommands final : public tsh::CommandRunner {
 public:
  std::size_t commands = 0;
  std::size_t interactive_shells = 0;
  bool run_command(const std::string& command, tsh::TextSink&) override {
    ++commands;
    return command.size() % 2 == 0;  // some commands fail, as `false` would
  }
  bool run_interactive_shell(tsh::TextSink&) override {
    ++interactive_shells;
    return true;
  }
};

// Localization, world file and scripts, once per process, as start-up does: the
// target's shell context.
tsh::ShellContext& started_context() {
  static tsh::ShellContext context;
  tsh::fuzz::silence_standard_output();
  tsh::fuzz::return_from_fatal_exits(context.output);
  char name[] = "/tmp/tsh-loop-fuzz-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  g_directory = name;
  std::atexit(remove_directory);
  for (const char* sub : {"/scripts", "/spool", "/locale"}) {
    if (mkdir((g_directory + sub).c_str(), 0700) != 0) std::abort();
  }
  write_file(g_directory + "/world.json", kWorld);
  for (const ScriptFile& script : kScripts) {
    write_file(g_directory + "/scripts/" + script.name, script.text);
  }
  setenv("QUBEON_SERVERS", (g_directory + "/world.json").c_str(), 1);
  setenv("KELVAPATH", g_directory.c_str(), 1);
  unsetenv("QUBEON_TRACE");
  if (GCInit((g_directory + "/locale").c_str(), 0, 0, 0, 0) != 0) std::abort();
  context.locale = tsh::fuzz::start_locales().shell;
  tsh::scanner_create_buffer(context.settings.max_statement_size, context.output);
  return context;
}

// Everything one run may leave behind, set back to how start-up leaves it.
void reset_shell_state(tsh::ShellContext& context) {
  context.reset();
  context.output.spool_close();
}

// The login that -l admin password asks for, before the loop.
void command_line_login(tsh::ShellContext& context, tsh::Server& server, bool non_interactive) {
  tsh::SecureText user("admin"), password("password"), host;
  server.open_session(context.session, tsh::Credentials{user, password, host},
                      tsh::LoginMode{non_interactive, false},
                      tsh::print_settings(context.settings));
}

// Keys for a password dialogue: the old password and the new one twice.
std::vector<int> typed_passwords() {
  std::vector<int> keys;
  for (std::string_view entry : {"pw", "new", "new", "password"}) {
    std::vector<int> typed = tsh::fake::typed(entry);
    keys.insert(keys.end(), typed.begin(), typed.end());
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tsh::ShellContext& context = started_context();
  static tsh::fuzz::InputFile file;
  if (size == 0) return 0;
  const bool non_interactive = (data[0] & 1) == 0;
  const bool login_first = (data[0] & 2) != 0;
  const bool terminal = (data[0] & 4) != 0;
  tsh::JobOptions job;
  constexpr tsh::OnError kOnError[] = {tsh::OnError::Continue, tsh::OnError::Stop,
                                       tsh::OnError::Report, tsh::OnError::Report};
  job.on_error = kOnError[(data[0] >> 3) & 3];
  job.timing = (data[0] & 32) != 0;
  if ((data[0] & 64) != 0) {
    job.run_log = g_directory + "/run.log";
    unlink(job.run_log.c_str());  // one run's records at a time
  }
  std::unique_ptr<tsh::InputStream> input =
      tsh::InputStream::open_file(file.write(data + 1, size - 1), context.output);
  if (!input) std::abort();

  reset_shell_state(context);
  context.job.start(job, false, context.output, tsh::JsonText());
  context.variables.init_positional_parameters("fuzz.tsh", {"one", "two words"});
  tsh::scanner_resize_buffer(context.settings.max_statement_size);
  qubsim::reset_process();  // the world is read afresh: users and passwords as written

  tsh::fake::ScriptedConsole console(terminal ? typed_passwords() : std::vector<int>{}, terminal);
  RecordingCommands commands;
  FuzzFileNames names(context.parse);
  tsh::OutputChannel& out = context.output;
  std::unique_ptr<tsh::ClientLibrary> library = tsh::linked_client_library(out);
  tsh::Server server(*library, out, console);
  out.set_fatal_hook([&server] { server.stop_statement_libraries(); });
  tsh::LoopServices services{server, console, commands, names, tsh::no_statement_notes()};
  try {
    if (!server.start_current_library()) out.fatal(tsh::text::kLibraryStartFailed);
    if (login_first) command_line_login(context, server, non_interactive);
    tsh::statement_loop(context, *input, non_interactive, "fuzz.tsh", services, 2);
    if (context.session.logged_in) server.close_session(context.session);
  } catch (const tsh::fuzz::FatalExit&) {
  }
  server.stop_statement_libraries();
  server.clear_held_messages();
  out.set_fatal_hook(nullptr);
  reset_shell_state(context);
  out.flush();
  return 0;
}
