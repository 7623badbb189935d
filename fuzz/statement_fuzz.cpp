// Fuzz target: one statement text through substitution and the parser, as the
// statement loop hands it on. Any crash, sanitizer report or hang is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "language/parse_record.h"
#include "language/parser.h"
#include "language/settings.h"
#include "language/substitute.h"
#include "locale/qubglob.h"

namespace {

GCLocale g_shell_locale = 0;

// A few fixed values for references.
class FixedVariables : public tsh::VariableSource {
 public:
  std::optional<std::string_view> named(std::string_view name) const override {
    if (name == "x") return "value of x";
    return std::nullopt;
  }
  std::optional<std::string_view> environment(std::string_view name) const override {
    if (name == "HOME") return "/root";
    return std::nullopt;
  }
  std::optional<std::string_view> positional(std::uint64_t n) const override {
    if (n == 0) return "fuzz";
    if (n == 1) return "one";
    return std::nullopt;
  }
  std::int32_t last_status() const override { return 2; }
};

// Opens the locales and the scanner once, as start-up does.
bool start_once() {
  setenv("LC_ALL", "C.UTF-8", 1);
  std::int32_t status = 0;
  g_shell_locale = adGlobGetQubLocale(&status);
  GCLocale utf8 = adGlobGetUTF8Locale(&status);
  tsh::scanner_set_locales(g_shell_locale, utf8, GCConversionRatio(g_shell_locale, utf8, 0));
  tsh::scanner_create_buffer(tsh::g_settings.max_statement_size);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool started = start_once();
  (void)started;
  // The reader never hands on more than the limit, and always ends with ';'.
  if (size == 0 || size >= tsh::g_settings.max_statement_size) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.back() != ';') return 0;
  tsh::g_parse.kind = tsh::Kind::None;
  tsh::g_parse.clear_texts();
  tsh::g_parse.messages.clear();
  static const FixedVariables variables;
  tsh::Substitution result = tsh::substitute(text, variables, g_shell_locale,
                                             tsh::g_settings.max_statement_size,
                                             tsh::g_parse.messages);
  if (result.outcome != tsh::SubstituteOutcome::Ok) return 0;
  tsh::parse_statement(result.text);
  tsh::g_settings = tsh::ShellSettings{};
  return 0;
}
