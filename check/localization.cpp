// Opening the shell's locales for the checker.
#include "check/localization.h"

#include <cstdint>

#include "language/parser.h"
#include "locale/qubglob.h"

namespace tsh::check {

bool start_localization(const std::string& locale_dir, GCLocale& shell_locale) {
  if (GCInit(locale_dir.c_str(), 0, 0, 0, 0) != 0) return false;
  std::int32_t status = 0;
  shell_locale = adGlobGetQubLocale(&status);
  // A shell locale that fell back to a default still counts as opened; the UTF-8 locale must open
  // with status zero.
  if (status != 0 && status != ADGLOB_STATUS_DEFAULTED) return false;
  GCLocale utf8 = adGlobGetUTF8Locale(&status);
  if (status != 0) return false;
  scanner_set_locales(shell_locale, utf8, GCConversionRatio(shell_locale, utf8, 0));
  return true;
}

}  // namespace tsh::check
