// The login prompts.
#include "driver/login_dialogue.h"

#include "driver/output.h"

namespace tsh {
namespace {

bool is_dropped_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Reads one answer up to a line feed or carriage return, dropping blanks. Returns
// false when the input ended before anything was typed on the line.
bool read_visible_answer(InputStream& input, SecureText& answer) {
  for (;;) {
    int c = input.get();
    if (c == InputStream::kEnd) return !answer.empty();
    if (c == '\n' || c == '\r') return true;
    if (!is_dropped_blank(c)) answer.push_back(static_cast<char>(c));
  }
}

void abandon(const char* why) {
  say(strprintf("\n      qubtsh error: Login abandoned: %s\n\n", why));
}

bool ask_visible(InputStream& input, const char* prompt, SecureText& answer, bool spool_answer,
                 const char* why) {
  while (answer.empty()) {
    say(prompt);
    bool answered = read_visible_answer(input, answer);
    if (spool_answer) spool_only("\n");
    if (!answered) {
      abandon(why);
      return false;
    }
  }
  return true;
}

bool ask_password(Console& console, SecureText& password, bool spool_answer) {
  while (password.empty()) {
    say("Enter Password> ");
    bool entered = read_hidden_line(console, password);
    if (spool_answer) spool_only("\n");
    if (!entered && password.empty()) {
      abandon("no password could be read from the terminal");
      return false;
    }
  }
  return true;
}

}  // namespace

bool ask_login_values(InputStream& input, Console& console, const Credentials& credentials,
                      const LoginQuestions& questions) {
  if (!ask_visible(input, "Enter UserName> ", credentials.user, questions.spool_answers,
                   "end of input at the user name prompt")) {
    return false;
  }
  if (!ask_password(console, credentials.password, questions.spool_answers)) return false;
  if (!questions.ask_host) return true;
  return ask_visible(input, "Enter Host> ", credentials.host, questions.spool_answers,
                     "end of input at the host prompt");
}

}  // namespace tsh
