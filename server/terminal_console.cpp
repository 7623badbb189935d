// The controlling terminal as the console of hidden input, over the platform's raw
// console; output is flushed before every entry, since the shell then waits for keys.
#include <cstdio>
#include <memory>

#include "base/output.h"
#include "platform/console.h"
#include "server/hidden_input.h"

namespace tsh {
namespace {

class TerminalConsole final : public Console {
 public:
  bool begin_entry() override {
    flush_output();
    raw_ = std::make_unique<RawConsole>();
    if (raw_->usable()) return true;
    raw_.reset();
    return false;
  }
  void end_entry() override { raw_.reset(); }
  int read_code() override { return raw_ ? raw_->read_code() : -1; }
  void echo(std::string_view text) override {
    if (raw_) raw_->write(text);
  }
  void end_line() override {
    print_console_only("\n");
    flush_output();
  }

 private:
  std::unique_ptr<RawConsole> raw_;  // the terminal in raw mode during an entry
};

}  // namespace

Console& terminal_console() {
  static TerminalConsole console;
  return console;
}

}  // namespace tsh
