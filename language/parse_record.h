// The parse record: what the parser found in the current statement (its kind, its
// arguments and the settings it asks for) and the statement's error messages. One per
// run of the shell, in its context.
#pragma once

#include <cstdint>
#include <string_view>

#include "language/messages.h"
#include "language/secure_text.h"
#include "language/settings.h"
#include "language/string_list.h"

namespace tsh {

// What a statement is.
enum class Kind : std::int32_t {
  None = -1,           // nothing recognised yet
  Tavl = 0,            // a statement for the server; first_text is the text sent
  Script = 1,          // nested script: file, concatenated arguments, their lengths
  Shell = 2,           // shell escape: the command (may be empty)
  Echo = 3,            // echo: the text
  Spool = 4,           // spool: the file name, empty for spool off
  Exit = 5,            // exit or quit: the status as typed, empty if none
  Logout = 6,          // log out
  Login = 7,           // log in: user, password, host
  MessageLevel = 8,    // set message level: the level in settings
  Version = 9,         // show the version banner
  ColumnWidth = 10,    // set column width: the width as typed, the width in settings
  Assign = 11,         // set variable: name, value
  StatementSize = 12,  // set statement size: the size as typed, a larger one in settings
  Error = 13,          // in error; messages says why
};

struct ParseRecord {
  Kind kind = Kind::None;         // what the current statement is
  SecureText first_text;          // first argument, meaning per kind
  SecureText second_text;         // second argument (the password of a login)
  SecureText third_text;          // third argument
  SecureText echo_text;           // the statement as typed, rebuilt by the scanner
  bool prompt_flag = false;       // login: true for the bare statement (ask for values)
  StringList messages;            // error lines of the current statement
  // What a settings statement asks for. Recorded by the grammar's actions as they run,
  // so a statement that a later token puts in error keeps it, and the loop applies it
  // either way.
  SettingChanges settings;
  // Arguments collected for the current nested-script statement; the push of the
  // script's positional parameters consumes them and sets this back to 0.
  std::int32_t script_arg_count = 0;

  // Wipes the four texts.
  void clear_texts();
  // Ready for the next statement: no kind, no arguments, no settings, no messages.
  void begin_statement() {
    kind = Kind::None;
    script_arg_count = 0;
    settings = SettingChanges{};
  }
  // Sets the kind unless one was already recorded (the first statement-level action wins).
  void set_kind(Kind k) {
    if (kind == Kind::None) kind = k;
  }
  // Puts the statement in error with message `id` formatted with `argument`.
  void fail(Message id, std::string_view argument = {});
};

}  // namespace tsh
