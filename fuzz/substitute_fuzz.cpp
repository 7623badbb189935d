// Fuzz target: variable substitution on arbitrary statement texts, with named variables,
// environment values and positional parameters set, in the locale TSH_FUZZ_LOCALE names.
// The first byte chooses the size limit (the default, or a small one so that every pass
// can overflow); the rest is the statement.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "language/settings.h"
#include "language/string_list.h"
#include "language/substitute.h"

namespace {

// Size limits the first byte chooses from.
constexpr std::size_t kLimits[] = {tsh::kDefaultStatementSize, 1, 2, 8, 16, 40, 100, 300};

// A broken promise of the substitution: a fault even when nothing crashes.
void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "substitute_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tsh::fuzz::FuzzLocales locales = tsh::fuzz::start_locales();
  static const tsh::fuzz::FixedVariables variables;
  if (size == 0) return 0;
  const std::size_t limit = kLimits[data[0] % std::size(kLimits)];
  tsh::SecureText text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (text.empty() || text.back() != ';') text.push_back(';');
  tsh::StringList messages;
  tsh::Substitution result = tsh::substitute(text, variables, locales.shell, limit, messages);
  switch (result.outcome) {
    case tsh::SubstituteOutcome::Ok:
      check(!result.text.empty() && result.text.back() == ';', "the result does not end with ';'");
      check(result.text.size() <= limit, "the result is longer than the limit");
      check(messages.count() == 0, "a substitution without error has messages");
      break;
    case tsh::SubstituteOutcome::ReferenceError:
      check(messages.count() != 0, "a reference error without a message");
      break;
    case tsh::SubstituteOutcome::Overflow:
    case tsh::SubstituteOutcome::UnbalancedQuote:
      break;
  }
  return 0;
}
