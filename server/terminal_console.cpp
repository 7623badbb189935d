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
  explicit TerminalConsole(OutputChannel& out) : out_(out) {}
  bool begin_entry() override {
    out_.flush();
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
    out_.print_console_only("\n");
    out_.flush();
  }

 private:
  OutputChannel& out_;               // flushed before an entry; the line break after it
  std::unique_ptr<RawConsole> raw_;  // the terminal in raw mode during an entry
};

}  // namespace

std::unique_ptr<Console> terminal_console(OutputChannel& out) {
  return std::make_unique<TerminalConsole>(out);
}

}  // namespace tsh
