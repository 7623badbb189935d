// Hidden input: keys read one at a time from the console, echoed as asterisks.
#include "server/hidden_input.h"

namespace tsh {
namespace {

constexpr int kPrefixNone = 0;        // announces an extended key
constexpr int kPrefixExtended = 224;  // announces an extended key too

// Keeps the console in entry mode for the life of the object.
class EntryMode {
 public:
  explicit EntryMode(Console& console) : console_(console), usable_(console.begin_entry()) {}
  ~EntryMode() {
    if (usable_) console_.end_entry();
  }
  EntryMode(const EntryMode&) = delete;
  EntryMode& operator=(const EntryMode&) = delete;
  bool usable() const { return usable_; }

 private:
  Console& console_;
  bool usable_;
};

// What a negative code says.
KeyRead failed_read(int code) {
  return code == kCodeInterrupted ? KeyRead::Interrupted : KeyRead::End;
}

}  // namespace

KeyRead read_key(Console& console, unsigned char key[2]) {
  int code = console.read_code();
  if (code < 0) return failed_read(code);
  if (code == kPrefixNone || code == kPrefixExtended) {
    int second = console.read_code();
    if (second < 0) return failed_read(second);
    key[0] = 0;
    key[1] = static_cast<unsigned char>(second);
  } else {
    key[0] = static_cast<unsigned char>(code);
    key[1] = 0;
  }
  return KeyRead::Key;
}

KeyRead read_hidden_line(Console& console, SecureText& entry) {
  wipe(entry);
  KeyRead outcome = KeyRead::End;
  {
    EntryMode mode(console);
    unsigned char key[2] = {};
    while (mode.usable() && (outcome = read_key(console, key)) == KeyRead::Key) {
      if (key[0] == 0) continue;  // an extended key: arrows, function keys
      if (key[0] == kCodeEnter) break;
      if (key[0] == kCodeBackspace) {
        if (!entry.empty()) {
          console.echo("\b \b");
          entry.back() = '\0';
          entry.pop_back();
        }
        continue;
      }
      // Only codes 32 to 127 are characters (the code is tested as a signed byte).
      if (static_cast<signed char>(key[0]) < 32 || entry.size() >= kHiddenEntryMax) continue;
      entry.push_back(static_cast<char>(key[0]));
      console.echo("*");
    }
  }
  console.end_line();
  return outcome;
}

}  // namespace tsh
