// Server message printers for both library generations. Result tables come with the
// simulated server; until then a statement never reaches a session.
#include "server/printers.h"

#include <array>
#include <cinttypes>

#include "driver/output.h"
#include "language/parse_record.h"
#include "language/settings.h"
#include "platform/codepage.h"
#include "server/libtavl.h"

namespace tsh {
namespace {

// Names of the message levels 0 to 6 that the current library reports.
constexpr std::array<const char*, 7> kLevelNames{"OK/INFO", "WARNING", "ERROR",  "DEBUG",
                                                 "DEBUG",   "SESSION", "FATAL"};

// Server text in the console's code page.
std::string to_console(const std::string& text) {
  std::string converted(text.size(), '\0');
  CharToOemBuffA(text.data(), converted.data(), static_cast<uint32_t>(text.size()));
  return converted;
}

// The held-message list: messages collected while a table is printed.
StringList g_held_messages;

bool is_level(int status) { return status >= 0 && status <= 6; }

}  // namespace

StringList& held_messages() { return g_held_messages; }

int print_current_messages(std::uint16_t session, TavLSessionState& record, int lowest,
                           bool collect) {
  int status = record.level;
  if (status == TAVL_STATUS_INVALID_SESSION) {
    say("\n      qubtsh error: Invalid TavL Session ID\n\n");
    return status;
  }
  bool printed = false;
  while (is_level(status)) {
    if (status >= lowest && (record.column_count != 0 || record.number != TAVL_MESSAGE_ROWS_DONE)) {
      record.text[sizeof record.text - 1] = '\0';
      std::string line = to_console(strprintf(" %7s - %7" PRId32 " - %s.\n", kLevelNames[status],
                                              record.number, record.text));
      if (collect) {
        g_held_messages.append(line);
      } else {
        say(line);
        printed = true;
      }
    }
    status = TavLMessageFetch(session);
  }
  if (printed) say("\n");
  return status;
}

int print_current_results(std::uint16_t session, TavLSessionState& record, bool messages_only) {
  say("\n");
  (void)messages_only;
  g_held_messages.print_plain();
  print_current_messages(session, record, g_settings.message_level, false);
  return 0;
}

int print_legacy_results(std::uint16_t session, bool messages_only) {
  say("\n");
  (void)messages_only;
  bool printed = false;
  int32_t number = 0;
  int16_t level = 0;
  char* text = nullptr;
  int result = 0;
  while ((result = TavlMessageFetch(session, &number, &level, &text)) == 0) {
    std::string message = text != nullptr ? text : "";
    if (number == 0) {
      say(to_console(message));
      say("\n");
      printed = true;
    } else if (level >= g_settings.message_level) {
      say(to_console(strprintf(" %7" PRId32 " - %s.\n", number, message.c_str())));
      printed = true;
    }
  }
  if (result != TAVL_LEGACY_NO_MORE) shell_fatal("Internal error unwinding the message stack");
  if (printed) say("\n");
  return 0;
}

}  // namespace tsh
