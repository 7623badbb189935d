// Variable substitution: replaces $name, $(name), $N, $? and environment references in
// a statement before it is parsed, outside single quotes; a backslash makes the next
// byte literal. Three nested passes: quotes, then backslashes, then references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "language/secure_text.h"
#include "language/string_list.h"
#include "locale/ruvivo32.h"

namespace tsh {

// Where references take their values from.
class VariableSource {
 public:
  virtual ~VariableSource() = default;
  // Value of the named variable `name` (bytes compared exactly), or none.
  virtual std::optional<std::string_view> named(std::string_view name) const = 0;
  // Value of the environment variable `name` (letter case ignored), or none.
  virtual std::optional<std::string_view> environment(std::string_view name) const = 0;
  // $N: the input name for 0, parameter N of the running script, none beyond them.
  virtual std::optional<std::string_view> positional(std::uint64_t n) const = 0;
  // The value $? stands for.
  virtual std::int32_t last_status() const = 0;
};

// The shell's own values: its variable tables, the process environment and the status
// of the last statement.
const VariableSource& shell_variables();

// How a substitution ended.
enum class SubstituteOutcome {
  Ok,               // text is the substituted statement, ';' included
  ReferenceError,   // at least one bad reference; one message line each, in order
  Overflow,         // a pass output would exceed the size limit ("Tsh Buffer Overflow")
  UnbalancedQuote,  // a quote without its closing quote ("Bad buffer - internal mishandle")
};

// The fatal error line's text of an outcome that ends the shell (Overflow,
// UnbalancedQuote); null for the others.
const char* fatal_substitution_text(SubstituteOutcome outcome);

// Result of a substitution.
struct Substitution {
  SubstituteOutcome outcome = SubstituteOutcome::Ok;
  SecureText text;  // complete only when outcome is Ok
};

// Substitutes `statement` (its last byte, the ';', is dropped and put back) with values
// from `source`; characters are classified and searched in `locale`. No pass output may
// exceed `limit` bytes. Reference errors append their lines to `messages`.
Substitution substitute(std::string_view statement, const VariableSource& source, GCLocale locale,
                        std::size_t limit, StringList& messages);

// Sets the shell's locale handle used by substitute_statement (start-up calls it with
// the handle of adGlobGetQubLocale). Unset, the handle is asked for at first use.
void set_substitution_locale(GCLocale locale);

// The statement loop's entry: substitutes with the variable tables, the environment and
// last_status, limited by max_statement_size. On a reference error sets `status` to -1
// and puts g_parse in error (kind 13, its messages appended). Overflow and an unbalanced
// quote end the shell through shell_fatal.
SecureText substitute_statement(std::string_view statement, std::int32_t& status);

}  // namespace tsh
