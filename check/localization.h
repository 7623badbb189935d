// The localization the checker works in: the shell's locale and UTF-8, opened as the
// shell's start-up opens them, so that statements are substituted and scanned alike.
#pragma once

#include <string>

#include "locale/ruvivo32.h"

namespace tsh::check {

// Opens the localization data in `locale_dir`, the shell's locale (from LC_ALL, LC_CTYPE
// or LANG) and UTF-8, and gives the scanner and the substitution their locales; false
// when the localization library refuses, as the shell would not start then.
bool start_localization(const std::string& locale_dir, GCLocale& shell_locale);

}  // namespace tsh::check
