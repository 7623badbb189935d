// The process-wide parse record and settings.
#include "language/parse_record.h"

#include "language/settings.h"

namespace tsh {

ParseRecord g_parse;
ShellSettings g_settings;

void ParseRecord::clear_texts() {
  wipe(first_text);
  wipe(second_text);
  wipe(third_text);
  wipe(echo_text);
}

void ParseRecord::fail(Message id, std::string_view argument) {
  kind = Kind::Error;
  messages.append_message(id, argument);
}

}  // namespace tsh
