// The password-change dialogue.
#include "server/password_dialogue.h"

namespace tsh {
namespace {

// One entry behind its prompt; the spool file shows the prompt and a line break.
bool ask_entry(Console& console, TextSink& out, const char* prompt, SecureText& entry) {
  out.say(prompt);
  KeyRead read = read_hidden_line(console, entry);
  // Only a line break reaches the spool file, so the hidden entry never appears there.
  out.spool_only("\n");
  if (read == KeyRead::Key) return true;
  // A read that ends without a key wipes the partial entry before the dialogue is abandoned.
  wipe(entry);
  const char* why = read == KeyRead::Interrupted ? text::kInterrupted : text::kNoTerminalPassword;
  out.say("\n" + error_text(text::kPasswordChangeAbandoned, why) + "\n\n");
  return false;
}

}  // namespace

bool hold_password_dialogue(Console& console, TextSink& out, PasswordEntries& entries) {
  out.say("\n      You are required to change your password at this time\n");
  if (!ask_entry(console, out, "      Please enter your old password: ", entries.old_password)) {
    return false;
  }
  // The old password is asked once; each mismatch asks for both new entries again, and the loop
  // ends only when they match or an entry cannot be read.
  for (;;) {
    if (!ask_entry(console, out, "      Please enter your new password: ", entries.new_password) ||
        !ask_entry(console, out, "      Please enter your new password again: ", entries.again)) {
      return false;
    }
    if (entries.new_password == entries.again) return true;
    out.say("      Passwords don't match, try again.\n");
  }
}

}  // namespace tsh
