// The three substitution passes (quotes, backslashes, references) over a statement, and
// the statement loop's entry that runs them on the shell's own tables.
#include "language/substitute.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/output.h"
#include "language/messages.h"
#include "language/parse_record.h"
#include "language/settings.h"
#include "language/variables.h"
#include "locale/qubglob.h"

namespace tsh {
namespace {

constexpr std::string_view kIdentifierCharacters =
    "_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Longest character of any locale the shell runs in, in bytes.
constexpr std::size_t kLongestCharacter = 4;

// Length of the character that starts `text` in `locale`, as the localization library
// reads that locale (the C and POSIX locales as UTF-8): the shortest start of the text
// that the library accepts as valid text of the locale is one whole character, since a
// part of a character is refused. 1 for an invalid or incomplete character.
std::size_t character_length(GCLocale locale, std::string_view text) {
  char checked[kLongestCharacter + 1];
  for (std::size_t length = 1; length <= std::min(text.size(), kLongestCharacter); ++length) {
    if (GCConvertString(locale, checked, sizeof checked, locale, text.data(),
                        static_cast<std::int32_t>(length), GC_CONVERT_FLAGS) > 0) {
      return length;
    }
  }
  return 1;
}

// Offset of the first character `c` in `text`, stepping whole characters of `locale`;
// npos when there is none. A NUL byte inside the text does not end it: the library's
// search stops at a NUL, so the search goes on after each one. The byte after the text
// must be a NUL (the texts searched are NUL-terminated).
std::size_t find_character(GCLocale locale, std::string_view text, char c) {
  for (std::size_t from = 0; from < text.size(); from += std::strlen(text.data() + from) + 1) {
    if (const char* found = adGlobStrCharPtr(locale, text.data() + from, c)) {
      return static_cast<std::size_t>(found - text.data());
    }
  }
  return std::string_view::npos;
}

// Offset of the last character `c` in `text`, under the same rules as find_character.
std::size_t find_last_character(GCLocale locale, std::string_view text, char c) {
  std::size_t last = std::string_view::npos;
  for (std::size_t from = 0; from < text.size(); from += std::strlen(text.data() + from) + 1) {
    if (const char* found = adGlobStrCharLastPtr(locale, text.data() + from, c)) {
      last = static_cast<std::size_t>(found - text.data());
    }
  }
  return last;
}

// Offset of the single quote that closes a quoted part whose text starts at `from`:
// \' and \\ are passed over whole, a lone backslash is an ordinary byte. npos when the
// text ends first.
std::size_t closing_single_quote(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == '\'') return at;
    bool escaped_pair =
        text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '\'' || text[at + 1] == '\\');
    if (escaped_pair) ++at;
  }
  return std::string_view::npos;
}

// Runs the three passes over one statement. The work buffers grow with the text handled,
// never with the size limit.
class Substituter {
 public:
  Substituter(const VariableSource& source, GCLocale locale, std::size_t limit,
              StringList& messages)
      : source_(source), locale_(locale), limit_(limit), messages_(messages) {}

  SubstituteOutcome run(std::string_view statement, SecureText& out);

 private:
  bool quote_pass(std::string_view copy, SecureText& out);
  bool append_escaped(std::string_view text, SecureText& out);
  bool escape_pass(std::string_view text);
  std::size_t find_backslash(std::size_t from);
  bool reference_pass(std::string_view text);
  bool reference(std::size_t start, std::size_t end);
  std::optional<std::string_view> named_or_environment(std::string_view name);
  std::optional<std::string_view> positional(std::string_view digits);
  bool is_digit(const char* character) const {
    return (GCGetCharType(locale_, character, GC_CHARTYPE_FLAGS) & GC_CLASS_DIGIT) != 0;
  }
  bool is_letter(const char* character) const {
    return (GCGetCharType(locale_, character, GC_CHARTYPE_FLAGS) & GC_CLASS_LETTER) != 0;
  }
  void fail(Message id, std::string_view argument) {
    messages_.append_message(id, visible_text(argument));
    failed_ = true;
  }
  // Appends `piece` unless `out` would grow past the limit (then the outcome is Overflow).
  bool append(SecureText& out, std::string_view piece) {
    if (piece.size() > limit_ - out.size()) {
      fatal_ = SubstituteOutcome::Overflow;
      return false;
    }
    out.append(piece.data(), piece.size());
    return true;
  }

  const VariableSource& source_;
  GCLocale locale_;
  std::size_t limit_;
  StringList& messages_;
  bool failed_ = false;                              // a reference error was found
  SubstituteOutcome fatal_ = SubstituteOutcome::Ok;  // why the passes stopped early
  SecureText escape_in_;       // text of the escape pass, NUL-terminated for the searches
  SecureText escape_out_;      // output of the escape pass
  SecureText ref_in_;          // text of the reference pass, each '$' replaced by a NUL
  SecureText ref_out_;         // output of the reference pass
  char status_text_[16] = {};  // decimal text of $?
};

// True when `text` holds a backslash or a '$'.
bool holds_escape_or_reference(std::string_view text) {
  for (char c : text) {
    if (c == '$' || c == '\\') return true;
  }
  return false;
}

// `statement` without its last byte (the ';' that every substitution puts back).
std::string_view without_last_byte(std::string_view statement) {
  return statement.substr(0, statement.empty() ? 0 : statement.size() - 1);
}

SubstituteOutcome Substituter::run(std::string_view statement, SecureText& out) {
  bool finished = quote_pass(without_last_byte(statement), out);
  if (!finished) return fatal_;
  return failed_ ? SubstituteOutcome::ReferenceError : SubstituteOutcome::Ok;
}

// Unquoted and double-quoted parts go through the escape pass; single-quoted parts are
// copied as they are. Once a reference has failed nothing more is appended, but the
// passes still run so that every bad reference is reported.
bool Substituter::quote_pass(std::string_view copy, SecureText& out) {
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < copy.size()) {
    char c = copy[at];
    if (c != '\'' && c != '"') {
      ++at;
      continue;
    }
    if (!append_escaped(copy.substr(start, at - start), out)) return false;
    std::size_t close = c == '\'' ? closing_single_quote(copy, at + 1) : copy.find('"', at + 1);
    if (close >= copy.size()) {
      fatal_ = SubstituteOutcome::UnbalancedQuote;
      return false;
    }
    std::string_view quoted = copy.substr(at, close - at + 1);
    bool appended = c == '\'' ? (failed_ || append(out, quoted)) : append_escaped(quoted, out);
    if (!appended) return false;
    at = start = close + 1;
  }
  if (!append_escaped(copy.substr(start), out)) return false;
  return failed_ || append(out, ";");
}

bool Substituter::append_escaped(std::string_view text, SecureText& out) {
  // Without a backslash or a '$' both passes would copy the text as it is.
  if (!holds_escape_or_reference(text)) return failed_ || append(out, text);
  if (!escape_pass(text)) return false;
  return failed_ || append(out, escape_out_);
}

// The next backslash at or after `from`, stepping whole characters of the locale (a
// 0x5C byte that ends a multibyte character is not a backslash). The library's search
// stops at the first match, so many backslashes cost linear time. Text after an
// embedded NUL is searched too.
std::size_t Substituter::find_backslash(std::size_t from) {
  std::string_view text(escape_in_.c_str(), escape_in_.size());
  if (from >= text.size()) return std::string_view::npos;
  std::size_t found = find_character(locale_, text.substr(from), '\\');
  return found == std::string_view::npos ? found : from + found;
}

// A backslash is dropped and the byte after it is copied unchanged; the text between
// backslashes goes through the reference pass. Offsets are full-width.
bool Substituter::escape_pass(std::string_view text) {
  wipe(escape_out_);
  wipe(escape_in_);
  escape_in_.assign(text.data(), text.size());
  std::size_t from = 0;
  for (std::size_t slash = find_backslash(0); slash != std::string_view::npos;
       slash = find_backslash(from)) {
    std::string_view view(escape_in_);
    if (!reference_pass(view.substr(from, slash - from)) || !append(escape_out_, ref_out_))
      return false;
    from = slash + 1;
    if (from < view.size()) {
      if (!append(escape_out_, view.substr(from, 1))) return false;
      ++from;
    }
  }
  return reference_pass(std::string_view(escape_in_).substr(from)) && append(escape_out_, ref_out_);
}

// Replaces the references of a text without backslashes; the text before the first '$'
// and a '$' at the very end stay.
bool Substituter::reference_pass(std::string_view text) {
  wipe(ref_out_);
  if (text.find("$$") != std::string_view::npos) {
    fail(Message::BadVariableName, "$");
    return append(ref_out_, text);
  }
  std::size_t dollar = text.find('$');
  if (dollar == std::string_view::npos) return append(ref_out_, text);
  if (!append(ref_out_, text.substr(0, dollar))) return false;
  wipe(ref_in_);
  ref_in_.assign(text.data(), text.size());
  for (char& c : ref_in_)
    if (c == '$') c = '\0';  // each part is now a NUL-terminated text of its own
  while (dollar != std::string_view::npos) {
    std::size_t next = text.find('$', dollar + 1);
    std::size_t end = next == std::string_view::npos ? text.size() : next;
    if (end > dollar + 1 && !reference(dollar + 1, end)) return false;
    dollar = next;
  }
  if (!failed_ && text.back() == '$') return append(ref_out_, "$");
  return true;
}

// One part: a reference at ref_in_[start] and literal text up to `end` (where ref_in_
// holds a NUL); NUL bytes inside the part are text.
bool Substituter::reference(std::size_t start, std::size_t end) {
  const char* part = ref_in_.c_str() + start;
  std::string_view whole(part, end - start);
  std::optional<std::string_view> value;
  std::string_view rest;
  if (part[0] == '(') {
    std::size_t close = find_character(locale_, whole.substr(1), ')');
    if (close == std::string_view::npos) {
      fail(Message::BadVariableName, whole);  // "$(name" without ")"
      return true;
    }
    std::string_view name = whole.substr(1, close);
    rest = whole.substr(find_last_character(locale_, whole, ')') + 1);
    if (!name.empty() && is_digit(name.data())) {
      if (!is_digit_string(name)) {
        fail(Message::BadVariableName, name);
        return true;
      }
      value = positional(name);
    } else {
      value = named_or_environment(name);
    }
  } else if (is_digit(part)) {
    std::size_t length = 0;
    while (length < whole.size() && is_ascii_digit(whole[length])) ++length;
    value = positional(whole.substr(0, length));
    rest = whole.substr(length);
  } else if (part[0] == '_' || is_letter(part)) {
    std::size_t length = whole.find_first_not_of(kIdentifierCharacters);
    if (length == std::string_view::npos) length = whole.size();
    value = named_or_environment(whole.substr(0, length));
    rest = whole.substr(length);
  } else if (part[0] == '?') {
    int length = std::snprintf(status_text_, sizeof status_text_, "%d",
                               static_cast<int>(source_.last_status()));
    value = std::string_view(status_text_, static_cast<std::size_t>(length));
    rest = whole.substr(1);
  } else {
    fail(Message::BadVariableName, whole.substr(0, character_length(locale_, whole)));
    return true;
  }
  if (!value || failed_) return true;
  return append(ref_out_, *value) && append(ref_out_, rest);
}

std::optional<std::string_view> Substituter::named_or_environment(std::string_view name) {
  std::optional<std::string_view> value = source_.named(name);
  if (!value) value = source_.environment(name);
  if (!value) fail(Message::VariableMissing, name);
  return value;
}

// $N: the input name, a parameter of the running script, or else a named variable
// whose name is the digit string itself (never the environment).
std::optional<std::string_view> Substituter::positional(std::string_view digits) {
  std::optional<std::string_view> value = source_.positional(digit_string_value(digits));
  if (!value) value = source_.named(digits);
  if (!value) fail(Message::VariableMissing, digits);
  return value;
}

}  // namespace

// True when every pass would copy `copy` as it is: it holds no '$' and no backslash,
// and each of its quotes is closed (an open one is the quote pass's fatal error).
bool copies_unchanged(std::string_view copy) {
  // The four characters that matter; the runs between them are skipped a byte a step.
  static constexpr struct Table {
    bool special[256] = {};
    constexpr Table() {
      for (unsigned char c : {'$', '\\', '\'', '"'}) special[c] = true;
    }
  } kTable;
  char open_quote = 0;
  const char* at = copy.data();
  const char* end = at + copy.size();
  for (;;) {
    while (at < end && !kTable.special[static_cast<unsigned char>(*at)]) ++at;
    if (at == end) return open_quote == 0;
    char c = *at++;
    if (c == '$' || c == '\\') return false;
    if (open_quote == 0) {
      open_quote = c;
    } else if (c == open_quote) {
      open_quote = 0;
    }
  }
}

namespace {

// True when substitution, limited to `limit` bytes, would give `statement` back as it is.
bool leaves_unchanged(std::string_view statement, std::size_t limit) {
  std::string_view copy = without_last_byte(statement);
  return copy.size() < limit && copies_unchanged(copy);
}

}  // namespace

SubstituteOutcome substitute_into(std::string_view statement, const VariableSource& source,
                                  GCLocale locale, std::size_t limit, StringList& messages,
                                  SecureText& out) {
  wipe(out);
  if (leaves_unchanged(statement, limit)) {
    std::string_view copy = without_last_byte(statement);
    out.reserve(copy.size() + 1);
    out.append(copy.data(), copy.size());
    out.push_back(';');
    return SubstituteOutcome::Ok;
  }
  Substituter substituter(source, locale, limit, messages);
  return substituter.run(statement, out);
}

Substitution substitute(std::string_view statement, const VariableSource& source, GCLocale locale,
                        std::size_t limit, StringList& messages) {
  Substitution result;
  result.outcome = substitute_into(statement, source, locale, limit, messages, result.text);
  return result;
}

std::optional<std::string_view> ShellVariables::named(std::string_view name) const {
  const SecureText* value = variables_.find_named(name);
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

std::optional<std::string_view> ShellVariables::environment(std::string_view name) const {
  const char* value = find_environment_variable(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

std::optional<std::string_view> ShellVariables::positional(std::uint64_t n) const {
  const SecureText* value = variables_.find_positional(n);
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

const char* fatal_substitution_text(SubstituteOutcome outcome) {
  switch (outcome) {
    case SubstituteOutcome::Overflow:
      return "Tsh Buffer Overflow";
    case SubstituteOutcome::UnbalancedQuote:
      return "Bad buffer - internal mishandle";
    case SubstituteOutcome::Ok:
    case SubstituteOutcome::ReferenceError:
      break;
  }
  return nullptr;
}

bool substitute_statement(std::string_view statement, const Variables& variables,
                          const ShellSettings& settings, GCLocale locale, ParseRecord& record,
                          TextSink& out, SecureText& result, std::string_view& substituted) {
  if (!statement.empty() && statement.back() == ';' &&
      leaves_unchanged(statement, settings.max_statement_size)) {
    substituted = statement;  // every pass would copy it as it is
    return true;
  }
  substituted = {};
  ShellVariables source(variables, settings.last_status);
  SubstituteOutcome outcome = substitute_into(statement, source, locale,
                                              settings.max_statement_size, record.messages, result);
  if (const char* fatal = fatal_substitution_text(outcome)) out.fatal(fatal);
  if (outcome != SubstituteOutcome::ReferenceError) {
    substituted = result;
    return true;
  }
  record.kind = Kind::Error;
  return false;
}

}  // namespace tsh
