// The shell's message table: the fixed error lines that any part of the shell adds to
// a statement's message list, each formatted with one text argument.
#pragma once

#include <string>
#include <string_view>

#include "language/secure_text.h"

namespace tsh {

// Index of an entry in the message table.
enum class Message : int {
  BadVariableName = 0,       // "zozera error: Bad Variable Name - $%s\n"
  StatementTooLong = 1,      // "zozera error: Statement exceeds maximum possible size\n"
  VariableMissing = 2,       // "zozera error: Variable doesn't exist - $%s\n"
  EndOfFileInStatement = 3,  // "zozera error: End of File breaks the statement\n"
  ParseError = 4,            // "zozera error: Parse error near %s\n"
  BadExitStatus = 5,         // "zozera error: Bad Exit Status - %s\n"
  BadColumnWidth = 6,        // "zozera error: Bad size for column width - %s\n"
  Held = 7,                  // "%s": an already formatted line
  BadStatementSize = 8,      // "zozera error: Bad statement size - %s\n"
  // Entries of our own, for faults that the table has no line for.
  InvalidCharacter = 9,      // "zozera error: Invalid character in statement near %s\n"
  OutOfMemory = 10,          // "zozera error: Not enough memory for the statement\n"
};

// The entry formatted with `argument` (which is inserted as text, never as a format).
std::string format_message(Message id, std::string_view argument);

// Which bytes visible_text shows as \xNN.
struct Escapes {
  bool controls = true;    // control bytes (below 0x20, and 0x7F) but tab and line feed
  bool line_feed = false;  // the line feed too: the text must stay on one line
  bool high = false;       // bytes above 0x7F
  bool not_utf8 = false;   // bytes that are not part of a well-formed UTF-8 character
};

// `text` with the bytes `escapes` names written as \xNN (capital hex digits), so that a
// message never carries them to the console raw.
SecureText visible_text(std::string_view text, Escapes escapes = {});

}  // namespace tsh
