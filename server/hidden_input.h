// Hidden input: passwords typed at the console, shown as asterisks, never echoed.
#pragma once

#include "language/secure_text.h"

namespace tsh {

// Most characters one hidden entry holds.
constexpr std::size_t kHiddenEntryMax = 101;

// Reads one entry from the console into `entry` (emptied first): Enter ends it,
// Backspace erases one character, extended keys and other control codes are ignored,
// each accepted character is shown as "*". Returns false when there is no terminal or
// its input ended before Enter: a dialogue must then stop instead of asking again.
bool read_hidden_line(SecureText& entry);

}  // namespace tsh
