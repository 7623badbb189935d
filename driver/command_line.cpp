// Command-line interpretation: options are whole tokens compared byte for byte; the
// first token that is not an option names the script and ends the options.
#include "driver/command_line.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "driver/help_page.h"
#include "language/settings.h"

namespace tsh {
namespace {

// print_usage writes this text, to standard error after an error heading, or without the heading
// to any other stream.
constexpr const char* kUsage =
    "      TavL Shell usage:\n"
    "      tsh [-hlsmup] [<file-name> | -a | -i] [<argument> ...]\n"
    "      Meanings of flags:\n"
    "      none : If no <file-name> is given, an interactive TavL\n"
    "             Command Shell is invoked. Otherwise, statements\n"
    "             are read from <file-name>, in which case a list\n"
    "             of positional parameters may be specified.\n"
    "      -i   : Read statements from standard input. A list of\n"
    "             positional parameters may be specified.\n"
    "      -h   : Prints the whole man page. Any other flags or\n"
    "             arguments are ignored\n"
    "      -l   : Login user before executing the first command.\n"
    "             Assumes the two subsequent tokens to be the user\n"
    "             name and password.\n"
    "      -u   : Login user before executing the first command.\n"
    "             Assumes one subsequent token to be the user name.\n"
    "      -p   : Login user before executing the first command.\n"
    "             Assumes one subsequent token to be password of the user\n"
    "             specified by the '-u' flag.\n"
    "      -s   : Login the user specified by -l or [-u -p] flags into the\n"
    "             server specified here.  Assumes one subsequent token\n"
    "             to be the server name.\n"
    "      -m   : Sets the level of messages returned by the shell. Assumes\n"
    "             the following token is the msglevel. Values for <msglevel>\n"
    "             are: default, all (the default), warning, error, fatal.\n"
    "      -a   : Interactive TavL Shell is invoked, with all\n"
    "             tokens following being interpreted as arguments\n"
    "\n";

struct LevelName {
  const char* token;
  std::int16_t level;
};
// The lookup is an exact, case-sensitive comparison in table order. Several names map to kAll, and
// any token not listed here ends the process with the usage text.
constexpr std::array<LevelName, 8> kLevelNames{{{"default", message_level::kAll},
                                                {"all", message_level::kAll},
                                                {"info", message_level::kAll},
                                                {"feedback", message_level::kAll},
                                                {"warning", message_level::kWarning},
                                                {"error", message_level::kError},
                                                {"serious", message_level::kSerious},
                                                {"fatal", message_level::kFatal}}};

// The interpretation in progress: which values were given so far.
class Interpreter {
 public:
  // Keeps references to `root` and `out`, so both must outlive run().
  Interpreter(int argc, char** argv, const std::string& root, OutputChannel& out)
      : argc_(argc), argv_(argv), root_(root), out_(out) {}
  CommandLine run();

 private:
  // The value that follows option i, counted from it; a missing one is an error.
  const char* value(int i, int offset) const {
    // A missing value ends the process with the usage text. For example, "-u" as the last token
    // makes i + 1 equal argc. The value returned points into argv and is not copied.
    if (i + offset >= argc_) usage_error();
    return argv_[i + offset];
  }
  [[noreturn]] void usage_error() const {
    // Flushing the channel first keeps output written so far ahead of the usage text on standard
    // error.
    out_.flush();
    print_usage(stderr);
    std::exit(kExitFailure);
  }
  // The password from argument i; its bytes in the argument vector are then overwritten
  // so that the process list no longer shows it.
  void take_password(int i) {
    result_.password = argv_[i];
    // The argument keeps its length but shows only 'x's after this.
    std::memset(argv_[i], 'x', std::strlen(argv_[i]));
  }
  void take_rest_as_arguments(int first) {
    // Every later token becomes a positional argument, even one that starts with '-'.
    for (int i = first; i < argc_; ++i) result_.arguments.emplace_back(argv_[i]);
  }
  void set_message_level(const char* token) {
    for (const LevelName& name : kLevelNames) {
      if (std::strcmp(name.token, token) == 0) {
        result_.message_level = name.level;
        return;
      }
    }
    usage_error();
  }

  int argc_;
  char** argv_;
  const std::string& root_;
  OutputChannel& out_;
  bool user_given_ = false, password_given_ = false, host_given_ = false;
  CommandLine result_;
};

CommandLine Interpreter::run() {
  for (int i = 1; i < argc_; ++i) {
    const char* token = argv_[i];
    // The first token not starting with '-' names the script, and an empty token counts as one. A
    // lone "-" starts with '-', matches no option and is a usage error.
    if (token[0] != '-') {
      result_.input = InputStream::open_file(token, out_);
      if (!result_.input) {
        // An unreadable script gets its own message before the usage text, then exits with
        // kExitFailure.
        std::fprintf(stderr, "\n%s\n", error_text(text::kScriptUnreadable, token).c_str());
        usage_error();
      }
      result_.input_name = token;
      result_.non_interactive = true;
      take_rest_as_arguments(i + 1);
      return std::move(result_);
    }
    std::string_view option(token);
    if (option == "-l") {
      // -l conflicts with any earlier -u or -p, and a later -u or -p conflicts with it.
      if (user_given_ || password_given_) usage_error();
      result_.user = value(i, 1);
      // Only checks that the password token exists before take_password touches argv[i + 2].
      value(i, 2);
      take_password(i + 2);
      user_given_ = password_given_ = result_.login_requested = true;
      // Together with the loop's ++i, this skips both values. With "-l bob pw" at i = 1, the next
      // token read is argv[4].
      i += 2;
    } else if (option == "-u") {
      if (user_given_) usage_error();
      // value(i++, 1) reads argv[i + 1] with the old i, then the loop's ++i moves past the value.
      // "-u bob" at i = 1 reads argv[2], and the loop continues at 3.
      result_.user = value(i++, 1);
      user_given_ = result_.login_requested = true;
    } else if (option == "-p") {
      if (password_given_) usage_error();
      value(i, 1);
      // ++i advances to the password token, so the loop's own ++i then moves past it.
      take_password(++i);
      password_given_ = result_.login_requested = true;
    } else if (option == "-s") {
      if (host_given_) usage_error();
      result_.host = value(i++, 1);
      host_given_ = result_.login_requested = true;
    } else if (option == "-m") {
      set_message_level(value(i++, 1));
    } else if (option == "-i" || option == "-a") {
      result_.input = InputStream::standard_input(out_);
      // -i reads standard input as a script named "stdin"; -a keeps the session interactive and
      // takes the rest as arguments.
      result_.input_name = option == "-i" ? "stdin" : "null";
      result_.non_interactive = option == "-i";
      take_rest_as_arguments(i + 1);
      return std::move(result_);
    } else if (option == "-h") {
      show_help_page(root_, out_);
      // -h ends the run at once, ignoring later tokens. It exits 1 only when the help page could
      // not be written.
      std::exit(out_.standard_output_lost() ? kExitFailure : kExitSuccess);
    } else {
      usage_error();
    }
  }
  // Without a script, -i or -a, the session is interactive on standard input, after any login
  // options.
  result_.input = InputStream::standard_input(out_);
  result_.input_name = "null";
  result_.non_interactive = false;
  return std::move(result_);
}

}  // namespace

void print_usage(std::FILE* stream) {
  // The error heading appears only on standard error, so the usage text also serves on other
  // streams without it.
  if (stream == stderr) std::fputs("\n      qubtsh error:\n", stream);
  std::fputs(kUsage, stream);
  std::fflush(stream);
}

CommandLine interpret_command_line(int argc, char** argv, const std::string& installation_root,
                                   OutputChannel& out) {
  // The interpreter lives only for this call; run() moves its result out.
  return Interpreter(argc, argv, installation_root, out).run();
}

}  // namespace tsh
