// Shell variables: the named-variable table that assignments fill and the positional
// parameters ($0, $1 to $n) of the script now running, one level per nested script.
// Values may be passwords, so every text is wiped before its storage is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "language/secure_text.h"

namespace tsh {

// What an assignment did.
enum class AssignOutcome {
  Stored,       // a positional parameter or a named variable now holds the value
  RefusedZero,  // the name was 0 (or empty): "Can't set the value of $0." was printed
};

// Start-up: $0 = the input name ("stdin", "null" or the script path), $1..$n = `args`.
void init_positional_parameters(std::string_view input_name,
                                const std::vector<std::string_view>& args);

// Shutdown: wipes and frees both tables (named variables and positional parameters).
void release_variables();

// The assignment statement. A name of digits N with 1 <= N <= `positional_count` (the
// parameters of the running script) sets $N; 0 is refused; anything else is a named
// variable, created or overwritten.
AssignOutcome set_variable(std::string_view name, std::string_view value,
                           std::int32_t positional_count);

// Nested script: makes the arguments that the grammar left in g_parse (script_arg_count,
// their texts concatenated in second_text, their lengths in third_text, each decimal and
// one blank) the parameters of the new level; sets script_arg_count back to 0.
void push_script_arguments();

// End of a nested script: drops its level; `positional_count` is the number of
// parameters of the script returned to.
void pop_script_arguments(std::int32_t positional_count);

// Value of the named variable `name` (exact bytes), or null when there is none.
const SecureText* find_named_variable(std::string_view name);

// Value of the environment variable `name`, compared without regard to ASCII letter
// case; the first match in the environment wins. Null when there is none.
const char* find_environment_variable(std::string_view name);

// $N of the running script: N = 0 is the start-up input name, 1 <= N <= the number of
// parameters is parameter N; null otherwise.
const SecureText* find_positional_parameter(std::uint64_t n);

// True when every byte of `text` is an ASCII digit (an empty text counts).
bool is_digit_string(std::string_view text);
// Decimal value of a digit string; a value beyond 64 bits saturates (it is beyond any
// parameter either way).
std::uint64_t digit_string_value(std::string_view digits);

// Number of entries on the positional stack, $0 included.
std::size_t positional_entry_count();
// Index of $1 of the running script on the positional stack.
std::size_t positional_base();
// Number of named variables.
std::size_t named_variable_count();

}  // namespace tsh
