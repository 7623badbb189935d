// Line editing at an interactive terminal: the seam between the statement reader and the
// line-editing library, so that scripts and pipes never go through it and tests can type
// lines without a terminal.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "language/secure_text.h"

namespace tsh {

// How one edited line ended.
enum class LineRead {
  Line,         // a line was typed (Enter)
  End,          // end of file typed on an empty line (Ctrl-D), or the terminal is gone
  Interrupted,  // Ctrl-C: the line is discarded
};

// Reads lines with editing keys and recalls earlier statements.
class LineEditor {
 public:
  virtual ~LineEditor() = default;
  // Shows `prompt` and reads one line into `line` (emptied first; no line break at its end).
  virtual LineRead read_line(const std::string& prompt, SecureText& line) = 0;
  // Adds one whole statement (its lines joined by line breaks) to what the arrows recall.
  virtual void recall_add(std::string_view entry) = 0;
  // Puts the terminal back in the mode it had before editing (the shell is ending while
  // a line is being edited).
  virtual void restore_terminal() = 0;
};

// Is told of every line typed at the statement prompt (history keeping).
class TypedLines {
 public:
  virtual ~TypedLines() = default;
  // One line as typed, without its line break.
  virtual void line_typed(std::string_view line) = 0;
};

// Whether lines are edited: standard input and the console stream `console` are
// terminals, TERM is set and not "dumb", and TSH_EDITING is not "0".
bool line_editing_wanted(std::FILE* console);

// The terminal's line editor (libedit, opened now), writing to the console stream
// `console`, or null when standard input's terminal cannot be opened a second time for
// reading keys, or when libedit cannot be loaded (then `warn` is told why, once). Only
// one exists per process.
std::unique_ptr<LineEditor> terminal_line_editor(std::FILE* console,
                                                 const std::function<void(std::string_view)>& warn);

}  // namespace tsh
