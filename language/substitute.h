// Variable substitution: replaces $name, $(name), $N, $? and environment references in
// a statement before it is parsed, outside single quotes; a backslash makes the next
// byte literal. Three nested passes: quotes, then backslashes, then references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/output.h"
#include "language/parse_record.h"
#include "language/secure_text.h"
#include "language/settings.h"
#include "language/string_list.h"
#include "language/variables.h"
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
class ShellVariables final : public VariableSource {
 public:
  ShellVariables(const Variables& variables, std::int32_t last_status)
      : variables_(variables), last_status_(last_status) {}
  std::optional<std::string_view> named(std::string_view name) const override;
  std::optional<std::string_view> environment(std::string_view name) const override;
  std::optional<std::string_view> positional(std::uint64_t n) const override;
  std::int32_t last_status() const override { return last_status_; }

 private:
  const Variables& variables_;
  std::int32_t last_status_;
};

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
// from `source` into `out`, which is wiped first and keeps its storage; characters are
// classified and searched in `locale`. No pass output may exceed `limit` bytes.
// Reference errors append their lines to `messages`.
SubstituteOutcome substitute_into(std::string_view statement, const VariableSource& source,
                                  GCLocale locale, std::size_t limit, StringList& messages,
                                  SecureText& out);
// The same, into a text of its own.
Substitution substitute(std::string_view statement, const VariableSource& source, GCLocale locale,
                        std::size_t limit, StringList& messages);

// The statement loop's substitution of `statement`: with `variables` and the last status
// of `settings`, in `locale`, limited by max_statement_size. `substituted` is set to the
// text after substitution: `statement` itself when every pass would copy it unchanged,
// else `result`, which holds it. On a reference error puts `record` in error (kind 13,
// its messages appended) and returns false. Overflow and an unbalanced quote are the
// fatal exit of `out`.
bool substitute_statement(std::string_view statement, const Variables& variables,
                          const ShellSettings& settings, GCLocale locale, ParseRecord& record,
                          TextSink& out, SecureText& result, std::string_view& substituted);

}  // namespace tsh
