// Hidden input: one password entry read key by key from the console.
#include "server/hidden_input.h"

#include <cstdio>

#include "driver/output.h"
#include "platform/console.h"

namespace tsh {

bool read_hidden_line(SecureText& entry) {
  wipe(entry);
  flush_console();
  RawConsole console;
  bool entered = false;
  while (console.usable()) {
    int code = console.read_code();
    if (code < 0) break;
    if (code == 0 || code == kKeyExtended) {
      console.read_code();  // the code behind the prefix belongs to the same key
      continue;
    }
    if (code == kKeyEnter) {
      entered = true;
      break;
    }
    if (code == kKeyBackspace) {
      if (!entry.empty()) {
        console.write("\b \b");
        entry.back() = '\0';
        entry.pop_back();
      }
      continue;
    }
    if (code < 32 || code > 127 || entry.size() >= kHiddenEntryMax) continue;
    entry.push_back(static_cast<char>(code));
    console.write("*");
  }
  std::fputs("\n", stdout);
  flush_console();
  return entered;
}

}  // namespace tsh
