// The statement reader: assembles the next statement from the input, up to the first
// semicolon outside quotes and comments. It drops comments and leading blanks, keeps
// line breaks, prompts while a statement is typed at the console, copies typed lines
// into the spool file, and enforces the statement size limit. It never executes.
#pragma once

#include <cstdint>

#include "driver/input_stream.h"
#include "language/secure_text.h"

namespace tsh {

// Reader state kept from one statement to the next.
struct ReaderState {
  bool in_single_quotes = false;      // between an opening and a closing '
  bool in_double_quotes = false;      // between an opening and a closing "
  bool statement_just_ended = false;  // a statement was just completed or cut off
  bool comment_just_closed = false;   // the last step closed a comment
  bool skipping = false;              // discarding the rest of an over-long statement
};

// Keeps the caller's reader state across a nested script, so that a quote or comment
// left open by the nested script never reaches the caller's next statement.
class ReaderStateGuard {
 public:
  explicit ReaderStateGuard(ReaderState& state) : state_(state), saved_(state) {
    state = ReaderState{};
  }
  ~ReaderStateGuard() { state_ = saved_; }
  ReaderStateGuard(const ReaderStateGuard&) = delete;
  ReaderStateGuard& operator=(const ReaderStateGuard&) = delete;

 private:
  ReaderState& state_;
  ReaderState saved_;
};

struct ShellContext;

// What one call of read_statement found.
enum class ReadOutcome {
  Statement,  // a complete statement, its ";" last, is in the statement buffer
  Error,      // the statement is in error; the parse record says why
  Nothing,    // the input ended before a statement began
  Interrupted,  // Ctrl-C at the terminal: what was typed of the statement is dropped
};
struct ReadResult {
  ReadOutcome outcome = ReadOutcome::Nothing;
  bool at_end = false;                  // the input ended during this call
  bool ended_in_comment = false;        // it ended inside a comment that nothing closed
  std::uint64_t comment_opened_at = 0;  // then: bytes taken from the input up to its "/*"
  // The statement holds no '$' and no backslash, and its quotes are closed: substitution
  // would copy it as it is. (False tells nothing.)
  bool plain = false;
};

// Reads the next statement into `statement` (which the caller has emptied), with the
// reader state, the statement size limit, the parse record and the output channel of
// `context`. In error the parse record is put in error with its message. `line_number`
// counts the lines of the statement for the continuation prompt.
ReadResult read_statement(ShellContext& context, SecureText& statement, InputStream& input,
                          std::int32_t& line_number, bool non_interactive);

// The line on which each statement read from one input began: what the script checker
// reports and where a batch job says a statement failed. The input must count its lines
// (InputStream::count_lines) from its first byte.
class StatementStartLines {
 public:
  // Before each read.
  void before_read(const ReaderState& state) { began_skipping_ = state.skipping; }
  // After a read that found a statement (or a statement in error) into `statement`, its
  // lines counted in `lines`: the line on which it began.
  std::int64_t after_read(const ReadResult& read, std::int32_t lines, const SecureText& statement,
                          InputStream& input);

 private:
  bool began_skipping_ = false;      // the reader was skipping an over-long statement's rest
  std::int64_t over_long_line_ = 1;  // line of the last statement that passed the size limit
};

}  // namespace tsh
