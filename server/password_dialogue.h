// The password-change dialogue the server can demand at login: the old password once,
// the new password twice until both entries agree, all read as hidden input.
#pragma once

#include "base/output.h"
#include "language/secure_text.h"
#include "server/hidden_input.h"

namespace tsh {

// The three entries of one dialogue; wiped when released.
struct PasswordEntries {
  SecureText old_password;
  SecureText new_password;
  SecureText again;
};

// Holds the dialogue on `console`, printing its prompts to `out`. The spool file gets a
// line break after each entry, never the typed text. Returns false when an entry could
// not be read (no terminal, end of its input): the dialogue has then printed why, and
// nothing may be sent to the server. Ctrl-C at an entry abandons the dialogue the same way.
bool hold_password_dialogue(Console& console, TextSink& out, PasswordEntries& entries);

}  // namespace tsh
