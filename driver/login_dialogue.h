// The login prompts: user name, password and host asked for at the console when the
// command line or a bare login statement leaves them out.
#pragma once

#include <functional>

#include "driver/input_stream.h"
#include "server/hidden_input.h"
#include "server/session.h"

namespace tsh {

// Finds a stored password for a user at a host (the password file); false when none.
using PasswordLookup =
    std::function<bool(std::string_view host, std::string_view user, SecureText& password)>;

// Which values the dialogue asks for, and whether each answer is copied to the spool.
struct LoginQuestions {
  bool ask_host = false;        // the login statement also asks for the host
  bool spool_answers = false;   // write "\n" to the spool file after each answer
  PasswordLookup stored_password;  // tried before the password prompt (command line only)
};

// Fills the empty user name, password and (optionally) host of `credentials`, asking
// again while an answer is empty. User name and host are read from `input`, the
// password from `console` without echo, unless `stored_password` finds one. The answers
// never reach the history. When the input ends, no terminal can give a password, or
// Ctrl-C is pressed, prints one shell error line and returns false: there is nothing to
// log in with.
// Prompts and the error line go to `out`.
bool ask_login_values(InputStream& input, Console& console, TextSink& out,
                      const Credentials& credentials, const LoginQuestions& questions);

}  // namespace tsh
