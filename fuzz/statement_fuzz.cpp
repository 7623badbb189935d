// Fuzz target: one statement text through substitution, the scanner and the grammar, as
// the statement loop hands it on, in the locale TSH_FUZZ_LOCALE names (run.sh runs it in
// UTF-8 and in ISO-8859-1). Any crash, sanitizer report or hang is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "language/parse_record.h"
#include "language/parser.h"
#include "language/settings.h"
#include "language/substitute.h"

namespace {

tsh::fuzz::FuzzLocales start_once() {
  tsh::fuzz::silence_standard_output();
  tsh::fuzz::FuzzLocales locales = tsh::fuzz::start_locales();
  tsh::scanner_create_buffer(tsh::g_settings.max_statement_size);
  return locales;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tsh::fuzz::FuzzLocales locales = start_once();
  static const tsh::fuzz::FixedVariables variables;
  // The reader never hands on more than the limit, and always ends with ';'.
  if (size == 0 || size >= tsh::g_settings.max_statement_size) return 0;
  tsh::SecureText text(reinterpret_cast<const char*>(data), size);
  if (text.back() != ';') text.push_back(';');
  tsh::g_parse.kind = tsh::Kind::None;
  tsh::g_parse.script_arg_count = 0;
  tsh::g_parse.clear_texts();
  tsh::g_parse.messages.clear();
  tsh::Substitution result = tsh::substitute(text, variables, locales.shell,
                                             tsh::g_settings.max_statement_size,
                                             tsh::g_parse.messages);
  if (result.outcome == tsh::SubstituteOutcome::Ok) tsh::parse_statement(result.text);
  // A settings statement changes the settings: every input starts from the defaults.
  if (tsh::g_settings.statement_size_changed) {
    tsh::g_settings = tsh::ShellSettings{};
    tsh::scanner_resize_buffer(tsh::g_settings.max_statement_size);
  }
  tsh::g_settings = tsh::ShellSettings{};
  return 0;
}
