// Printing what the server returns after a statement or a session attempt: its
// messages with level name, number and text, filtered by the message level.
#pragma once

#include <cstdint>

#include "language/string_list.h"
#include "server/qubtavl.h"

namespace tsh {

// Server messages held back while a result table is printed; emptied before every
// statement.
StringList& held_messages();

// Prints (or, when `collect`, holds back) the current library's pending messages of
// level `lowest` and above; returns the last level or status seen.
int print_current_messages(std::uint16_t session, TavLSessionState& record, int lowest,
                           bool collect);

// After a session attempt or a statement on the current library: "\n", the held
// messages, then the remaining messages at the message level.
int print_current_results(std::uint16_t session, TavLSessionState& record, bool messages_only);

// The same for the legacy library.
int print_legacy_results(std::uint16_t session, bool messages_only);

}  // namespace tsh
