// The statement reader: one character at a time, with one character of look-ahead.
#include "driver/reader.h"

#include <memory>

#include "driver/shell_context.h"

namespace tsh {
namespace {

constexpr int kEnd = InputStream::kEnd;
constexpr int kNone = -2;  // no character pushed back

// The state of one call.
class StatementReader {
 public:
  StatementReader(ShellContext& context, SecureText& statement, InputStream& input,
                  std::int32_t& line_number, bool non_interactive)
      : state_(context.reader),
        limit_(context.settings.max_statement_size),
        record_(context.parse),
        out_(context.output),
        statement_(statement),
        input_(input),
        line_(line_number),
        interactive_(!non_interactive) {
    if (interactive_) echo_ = std::make_unique<SecureText>();
  }

  ReadResult run();
  // The reader state as the call leaves it.
  const ReaderState& state() const { return state_; }

 private:
  // What a step did to the two flags that every step normally clears.
  enum class Flags { Clear, Keep };
  enum class Outcome { Continue, Return };

  int next() {
    if (pushed_ != kNone) {
      int c = pushed_;
      pushed_ = kNone;
      return c;
    }
    return input_.get();
  }
  bool outside_quotes() const { return !state_.in_single_quotes && !state_.in_double_quotes; }
  bool empty_statement() const { return !stored_any_; }

  void store(int c) {
    statement_.push_back(static_cast<char>(c));
    ++count_;
    stored_any_ = true;
    if (interactive_) echo_->push_back(static_cast<char>(c));
  }
  // Outside a comment an ordinary character is stored, with the plain text that
  // follows it (each of those bytes would be an ordinary step of its own); inside a
  // comment it is dropped.
  Outcome ordinary(int c) {
    if (c == kEnd) return end_of_input();
    if (in_comment_) return Outcome::Continue;
    store(c);
    if (pushed_ == kNone && count_ < limit_) store_run(input_.take_plain_run(limit_ - count_));
    return Outcome::Continue;
  }
  void store_run(std::string_view run) {
    statement_.append(run);
    count_ += run.size();
    if (interactive_) echo_->append(run);
  }
  void flush_echo() {
    if (!interactive_) return;
    if (!echo_->empty()) out_.spool_only(*echo_);
    wipe(*echo_);
  }
  // A prompt for the next line. Lines that are still to come from one edited line (a
  // recalled statement of several lines) are on the screen already: the spool file
  // gets the prompt, the console does not.
  void prompt(std::string_view text) {
    if (input_.inside_edited_line()) {
      out_.spool_only(text);
    } else {
      out_.say(text);
    }
  }
  void prompt_fresh_line() {
    if (interactive_) prompt("\nTAVL> ");
  }
  void line_break_inside_statement() {
    if (!interactive_) return;
    echo_->push_back('\n');
    flush_echo();
    prompt(strprintf("%4d> ", line_));
  }

  // A quotation mark closes its own quotes, or opens them outside the other kind of
  // quotes and outside comments; false when it is an ordinary character here.
  bool toggle_quotes(bool& own, bool other) {
    if (own) {
      own = false;
      return true;
    }
    if (other || in_comment_) return false;
    own = true;
    return true;
  }

  // A script's statement that the steps would store byte for byte, taken whole when the
  // input has it buffered: at the start of a statement, outside quotes and comments.
  bool simple_statement_taken() {
    if (interactive_ || stored_any_ || pushed_ != kNone || in_comment_ || limit_ == 0 ||
        state_.in_single_quotes || state_.in_double_quotes || state_.skipping ||
        state_.comment_just_closed) {
      return false;
    }
    // Between statements a script's line break only ends the previous statement's line.
    std::string_view text =
        input_.take_simple_statement(limit_ - 1, state_.statement_just_ended, result_.plain);
    if (text.empty()) return false;
    store_run(text);
    stored_any_ = true;
    state_.statement_just_ended = true;
    result_.outcome = ReadOutcome::Statement;
    return true;
  }
  Flags step(int c, Outcome& outcome);
  Flags slash();
  Flags star();
  Flags semicolon(Outcome& outcome);
  Flags backslash();
  Flags line_feed();
  Outcome end_of_input();
  Outcome interrupted();
  Outcome overflow();

  ReaderState state_;        // kept from one statement to the next (a copy while reading)
  const std::size_t limit_;  // the statement size limit
  ParseRecord& record_;      // where an error goes
  TextSink& out_;            // prompts, and typed lines for the spool file
  SecureText& statement_;
  InputStream& input_;
  std::int32_t& line_;
  const bool interactive_;
  // The current line as stored, for the spool file; only an interactive reader keeps it.
  std::unique_ptr<SecureText> echo_;
  std::size_t count_ = 0;       // characters stored in this piece of the statement
  bool stored_any_ = false;     // a character has been stored since the buffer was emptied
  bool in_comment_ = false;
  std::uint64_t comment_opened_at_ = 0;  // bytes taken from the input up to the last "/*"
  int pushed_ = kNone;          // one character of look-ahead
  ReadResult result_;
};

// "/" outside comments and quotes: "/*" opens a comment, any other "/" is stored.
StatementReader::Flags StatementReader::slash() {
  int after = next();
  if (after == '*') {
    in_comment_ = true;
    comment_opened_at_ = input_.bytes_taken();
    return Flags::Clear;
  }
  store('/');
  pushed_ = after;
  return Flags::Clear;
}

StatementReader::Flags StatementReader::star() {
  int after = next();
  if (after == '/') {
    state_.comment_just_closed = true;
    return Flags::Keep;
  }
  pushed_ = after;  // the '*' belongs to the comment
  return Flags::Clear;
}

StatementReader::Flags StatementReader::semicolon(Outcome& outcome) {
  store(';');
  flush_echo();
  state_.statement_just_ended = true;
  if (!state_.skipping) {
    result_.outcome = ReadOutcome::Statement;
    outcome = Outcome::Return;
    return Flags::Keep;
  }
  // The over-long statement has ended: start afresh within this call, its lines
  // counted from 1 again.
  state_.skipping = false;
  wipe(statement_);
  count_ = 0;
  stored_any_ = false;
  line_ = 1;
  return Flags::Clear;
}

StatementReader::Flags StatementReader::backslash() {
  int after = next();
  if (after == '\'' || after == '\\') {
    store('\\');
    store(after);
  } else {
    store('\\');
    pushed_ = after;
  }
  return Flags::Clear;
}

StatementReader::Flags StatementReader::line_feed() {
  if (state_.comment_just_closed && empty_statement()) {
    // A line that held only a comment and blanks.
    if (interactive_) {
      out_.spool_only("\n");
      prompt("\nTAVL> ");
    }
    state_.comment_just_closed = false;
    return Flags::Keep;
  }
  if (state_.statement_just_ended) {
    // The rest of the line on which the previous statement ended.
    if (interactive_) {
      state_.statement_just_ended = false;
      state_.comment_just_closed = false;
    }
    return Flags::Keep;
  }
  ++line_;
  if (in_comment_) {
    if (empty_statement() && !interactive_) {
      --line_;
      return Flags::Keep;
    }
    line_break_inside_statement();
    return Flags::Clear;
  }
  if (empty_statement()) {
    --line_;
    prompt_fresh_line();
    return Flags::Keep;
  }
  statement_.push_back('\n');
  ++count_;
  line_break_inside_statement();
  return Flags::Clear;
}

StatementReader::Flags StatementReader::step(int c, Outcome& outcome) {
  switch (c) {
    case '/':
      if (!in_comment_ && outside_quotes()) return slash();
      break;
    case '*':
      if (in_comment_ && outside_quotes()) return star();
      break;
    case ';':
      if (!in_comment_ && outside_quotes()) return semicolon(outcome);
      break;
    case '\'':
      if (toggle_quotes(state_.in_single_quotes, state_.in_double_quotes)) {
        store(c);
        return Flags::Clear;
      }
      break;
    case '"':
      if (toggle_quotes(state_.in_double_quotes, state_.in_single_quotes)) {
        store(c);
        return Flags::Clear;
      }
      break;
    case '\\':
      if (state_.in_single_quotes && !in_comment_) return backslash();
      break;
    case '\n':
      return line_feed();
    case ' ':
    case '\t':
      if (!in_comment_ && empty_statement()) return Flags::Keep;
      break;
    case InputStream::kInterrupted:
      outcome = interrupted();
      return Flags::Keep;
    default:
      break;
  }
  outcome = ordinary(c);
  return Flags::Clear;
}

ReadResult StatementReader::run() {
  for (;;) {
    if (simple_statement_taken()) return result_;
    int c = next();
    if (state_.comment_just_closed) in_comment_ = false;
    Outcome outcome = Outcome::Continue;
    Flags flags = step(c, outcome);
    if (outcome == Outcome::Return) return result_;
    if (flags == Flags::Clear) {
      state_.statement_just_ended = false;
      state_.comment_just_closed = false;
    }
    if (count_ + (in_comment_ ? 1 : 0) >= limit_ && overflow() == Outcome::Return) {
      return result_;
    }
  }
}

StatementReader::Outcome StatementReader::end_of_input() {
  result_.at_end = true;
  result_.ended_in_comment = in_comment_;
  result_.comment_opened_at = comment_opened_at_;
  if (empty_statement()) {
    result_.outcome = ReadOutcome::Nothing;
    return Outcome::Return;
  }
  flush_echo();
  record_.fail(Message::EndOfFileInStatement);
  result_.outcome = ReadOutcome::Error;
  return Outcome::Return;
}

// Ctrl-C: the statement typed so far, its lines in every state, is dropped; the next
// read starts a fresh statement.
StatementReader::Outcome StatementReader::interrupted() {
  wipe(statement_);
  if (echo_) wipe(*echo_);
  state_ = ReaderState{};
  line_ = 1;
  result_.outcome = ReadOutcome::Interrupted;
  return Outcome::Return;
}

StatementReader::Outcome StatementReader::overflow() {
  flush_echo();
  pushed_ = kNone;
  state_.statement_just_ended = true;
  if (!state_.skipping) {
    record_.fail(Message::StatementTooLong);
    state_.skipping = true;
    result_.outcome = ReadOutcome::Error;
    return Outcome::Return;
  }
  // Discard this piece; the next one starts a new count.
  wipe(statement_);
  count_ = 0;
  return Outcome::Continue;
}

}  // namespace

// The reader counted the lines of the statement in `lines` and stopped after its ';', at
// the end of the input, or where the statement passed the size limit. At the limit it
// may have taken one byte of look-ahead that it drops: a line break there is no line of
// the statement. The rest of an over-long statement that runs into the end of the input
// belongs to the line where that statement began.
std::int64_t StatementStartLines::after_read(const ReadResult& read, std::int32_t lines,
                                             const SecureText& statement, InputStream& input) {
  bool in_error = read.outcome == ReadOutcome::Error;
  if (in_error && began_skipping_) return over_long_line_;
  bool at_limit = in_error && !read.at_end;
  bool dropped_break = at_limit && input.last_taken_byte() == '\n' &&
                       (statement.empty() || statement.back() != '\n');
  std::int64_t line = input.next_byte_line() - (dropped_break ? 1 : 0) - (lines - 1);
  if (at_limit) over_long_line_ = line;
  return line;
}

ReadResult read_statement(ShellContext& context, SecureText& statement, InputStream& input,
                          std::int32_t& line_number, bool non_interactive) {
  StatementReader reader(context, statement, input, line_number, non_interactive);
  ReadResult result = reader.run();
  context.reader = reader.state();
  return result;
}

}  // namespace tsh
