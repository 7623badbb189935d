// Shell variables: the named-variable table that assignments fill and the positional
// parameters ($0, $1 to $n) of the script now running, one level per nested script.
// Values may be passwords, so every text is wiped before its storage is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "language/secure_text.h"

namespace tsh {

// What an assignment did.
enum class AssignOutcome {
  Stored,       // a positional parameter or a named variable now holds the value
  RefusedZero,  // the name was 0 (or empty): nothing changed, text::kRefusedZero is shown
};

// The variable tables of one run of the shell: the named variables that assignments fill
// and the positional parameters, $0 and one level per running script.
class Variables {
 public:
  Variables() = default;
  ~Variables() { release(); }
  Variables(const Variables&) = delete;
  Variables& operator=(const Variables&) = delete;

  // Start-up: $0 = the input name ("stdin", "null" or the script path), $1..$n = `args`.
  void init_positional_parameters(std::string_view input_name,
                                  const std::vector<std::string_view>& args);

  // Shutdown: wipes and frees both tables (named variables and positional parameters).
  void release();

  // The assignment statement. A name of digits N with 1 <= N <= `positional_count` (the
  // parameters of the running script) sets $N; 0 is refused; anything else is a named
  // variable, created or overwritten.
  AssignOutcome set(std::string_view name, std::string_view value, std::int32_t positional_count);

  // Nested script: makes the `count` arguments that the grammar recorded (their texts
  // concatenated in `texts`, their lengths in `lengths`, each decimal and one blank) the
  // parameters of the new level.
  void push_script_arguments(std::int32_t count, std::string_view texts, std::string_view lengths);

  // End of a nested script: drops its level; `positional_count` is the number of
  // parameters of the script returned to.
  void pop_script_arguments(std::int32_t positional_count);

  // Value of the named variable `name` (exact bytes), or null when there is none.
  const SecureText* find_named(std::string_view name) const;

  // $N of the running script: N = 0 is the start-up input name, 1 <= N <= the number of
  // parameters is parameter N; null otherwise.
  const SecureText* find_positional(std::uint64_t n) const;

  // Number of entries on the positional stack, $0 included.
  std::size_t positional_entry_count() const { return positional_args_.size(); }
  // Index of $1 of the running script on the positional stack.
  std::size_t positional_base() const { return positional_base_; }
  // Number of named variables.
  std::size_t named_variable_count() const { return names_.size(); }

 private:
  template <typename T>
  using WipedDeque = std::deque<T, ZeroingAllocator<T>>;
  template <typename T>
  using WipedVector = std::vector<T, ZeroingAllocator<T>>;

  void store_named(std::string_view name, std::string_view value);
  void drop_positional_from(std::size_t first);

  // Names of the named variables in order of creation; a name occurs at most once and is
  // never changed or removed, so views of it stay valid (a deque never moves elements
  // on push_back).
  WipedDeque<SecureText> names_;
  // values_[i] is the value of names_[i].
  WipedDeque<SecureText> values_;
  // Name -> index into names_/values_; gives the same answer as a walk from the first
  // entry because names are unique.
  std::unordered_map<std::string_view, std::size_t> index_;
  // Entry 0: the start-up input name; then the parameters of every running script level,
  // outermost first.
  WipedVector<SecureText> positional_args_;
  // Index of $1 of the running script.
  std::size_t positional_base_ = 1;
  // positional_base_ of each enclosing level, innermost last (restored by the pop).
  std::vector<std::size_t> saved_bases_;
};

// Value of the environment variable `name`, compared without regard to ASCII letter
// case; the first match in the environment wins. Null when there is none.
const char* find_environment_variable(std::string_view name);

// True when every byte of `text` is an ASCII digit (an empty text counts).
bool is_digit_string(std::string_view text);
// Decimal value of a digit string; a value beyond 64 bits saturates (it is beyond any
// parameter either way).
std::uint64_t digit_string_value(std::string_view digits);

}  // namespace tsh
