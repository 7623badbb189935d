// Fuzz target: one statement text through substitution, the scanner and the grammar, as
// the statement loop hands it on, in the locale TSH_FUZZ_LOCALE names (run.sh runs it in
// UTF-8 and in ISO-8859-1). Any crash, sanitizer report or hang is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/shell_context.h"
#include "fuzz/fuzz_support.h"
#include "language/parser.h"
#include "language/substitute.h"

namespace {

// The target's shell context, set up once as start-up does.
tsh::ShellContext& started_context() {
  static tsh::ShellContext context;
  tsh::fuzz::silence_standard_output();
  context.locale = tsh::fuzz::start_locales().shell;
  tsh::scanner_create_buffer(context.settings.max_statement_size, context.output);
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tsh::ShellContext& context = started_context();
  static const tsh::fuzz::FixedVariables variables;
  // The reader never hands on more than the limit, and always ends with ';'.
  if (size == 0 || size >= context.settings.max_statement_size) return 0;
  tsh::SecureText text(reinterpret_cast<const char*>(data), size);
  if (text.back() != ';') text.push_back(';');
  tsh::Substitution result = tsh::substitute(
      text, variables, context.locale, context.settings.max_statement_size, context.parse.messages);
  if (result.outcome == tsh::SubstituteOutcome::Ok) {
    context.parse.begin_statement();
    tsh::parse_statement(result.text, context.parse, context.settings);
    tsh::apply_setting_changes(context.parse.settings, context.settings);
  }
  // A settings statement changes the settings: every input starts from the defaults.
  bool resized = context.settings.statement_size_changed;
  context.reset();
  if (resized) tsh::scanner_resize_buffer(context.settings.max_statement_size);
  return 0;
}
