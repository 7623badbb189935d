// The login prompts.
#include "driver/login_dialogue.h"

#include "base/output.h"

namespace tsh {
namespace {

// Blanks are dropped anywhere in an answer, not only at its ends, so "bo b" is kept as "bob".
bool is_dropped_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Reads one answer up to a line feed or carriage return, dropping blanks. End when the
// input ended before anything was typed on the line.
KeyRead read_visible_answer(InputStream& input, SecureText& answer) {
  for (;;) {
    int c = input.get();
    if (c == InputStream::kInterrupted) return KeyRead::Interrupted;
    // Input that ends after "bob" still gives Key with "bob"; only an answer with nothing kept,
    // blanks alone included, counts as End.
    if (c == InputStream::kEnd) return answer.empty() ? KeyRead::End : KeyRead::Key;
    if (c == '\n' || c == '\r') return KeyRead::Key;
    if (!is_dropped_blank(c)) answer.push_back(static_cast<char>(c));
  }
}

// Says why the login goes no further; false, for the caller to return.
bool abandon(TextSink& out, KeyRead read, const char* why_ended) {
  const char* why = read == KeyRead::Interrupted ? text::kInterrupted : why_ended;
  out.say("\n" + error_text(text::kLoginAbandoned, why) + "\n\n");
  return false;
}

bool ask_visible(InputStream& input, TextSink& out, const char* prompt, SecureText& answer,
                 bool spool_answer, const char* why_ended) {
  InputStream::PrivateAnswers private_answers(input);
  // A value already given, such as a command-line user name, skips the prompt, and a line of only
  // blanks asks again.
  while (answer.empty()) {
    out.say(prompt);
    KeyRead read = read_visible_answer(input, answer);
    // Only a line break is spooled, never the typed answer.
    if (spool_answer) out.spool_only("\n");
    if (read != KeyRead::Key) {
      wipe(answer);
      return abandon(out, read, why_ended);
    }
  }
  return true;
}

bool ask_password(Console& console, TextSink& out, SecureText& password, bool spool_answer) {
  while (password.empty()) {
    out.say("Enter Password> ");
    KeyRead read = read_hidden_line(console, password);
    if (spool_answer) out.spool_only("\n");
    // End after some characters still counts as a typed password, and the loop then ends with that
    // answer.
    if (read == KeyRead::Interrupted || (read == KeyRead::End && password.empty())) {
      wipe(password);
      return abandon(out, read, text::kNoTerminalPassword);
    }
  }
  return true;
}

}  // namespace

bool ask_login_values(InputStream& input, Console& console, TextSink& out,
                      const Credentials& credentials, const LoginQuestions& questions) {
  if (!ask_visible(input, out, "Enter UserName> ", credentials.user, questions.spool_answers,
                   "end of input at the user name prompt")) {
    return false;
  }
  // The lookup's result is not checked: when it finds nothing, the password stays empty and the
  // prompt below asks for it.
  if (credentials.password.empty() && questions.stored_password) {
    questions.stored_password(credentials.host, credentials.user, credentials.password);
  }
  if (!ask_password(console, out, credentials.password, questions.spool_answers)) return false;
  // The host is asked last, after the password.
  if (!questions.ask_host) return true;
  return ask_visible(input, out, "Enter Host> ", credentials.host, questions.spool_answers,
                     "end of input at the host prompt");
}

}  // namespace tsh
