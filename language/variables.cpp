// The named-variable table, the positional-parameter stack and the operations that
// change them: start-up, assignment, nested-script push and pop, release at shutdown.
#include "language/variables.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_map>

#include "base/output.h"
#include "language/parse_record.h"

namespace tsh {
namespace {

template <typename T>
using WipedDeque = std::deque<T, ZeroingAllocator<T>>;
template <typename T>
using WipedVector = std::vector<T, ZeroingAllocator<T>>;

// The variable tables of the whole run.
struct VariableTables {
  // Names of the named variables in order of creation; a name occurs at most once and is
  // never changed or removed, so views of it stay valid (a deque never moves elements
  // on push_back).
  WipedDeque<SecureText> names;
  // values[i] is the value of names[i].
  WipedDeque<SecureText> values;
  // Name -> index into names/values; gives the same answer as a walk from the first entry
  // because names are unique.
  std::unordered_map<std::string_view, std::size_t> index;
  // Entry 0: the start-up input name; then the parameters of every running script level,
  // outermost first.
  WipedVector<SecureText> positional_args;
  // Index of $1 of the running script.
  std::size_t positional_base = 1;
  // positional_base of each enclosing level, innermost last (restored by the pop).
  std::vector<std::size_t> saved_bases;
};
VariableTables g_tables;

void assign(SecureText& target, std::string_view value) {
  wipe(target);
  target.assign(value.data(), value.size());
}

void store_named_variable(std::string_view name, std::string_view value) {
  auto found = g_tables.index.find(name);
  if (found != g_tables.index.end()) {
    assign(g_tables.values[found->second], value);
    return;
  }
  g_tables.names.emplace_back(name);
  g_tables.values.emplace_back(value);
  std::size_t entry = g_tables.names.size() - 1;
  g_tables.index.emplace(std::string_view(g_tables.names[entry]), entry);
}

// Wipes and removes the positional entries from `first` on.
void drop_positional_from(std::size_t first) {
  auto& args = g_tables.positional_args;
  for (std::size_t i = first; i < args.size(); ++i) wipe(args[i]);
  if (first < args.size())
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
}

// Reads the next decimal length from `lengths` at `cursor` (blanks skipped); a missing
// number reads as 0.
std::size_t next_length(std::string_view lengths, std::size_t& cursor) {
  while (cursor < lengths.size() && lengths[cursor] == ' ') ++cursor;
  std::size_t start = cursor;
  while (cursor < lengths.size() && lengths[cursor] >= '0' && lengths[cursor] <= '9') ++cursor;
  std::uint64_t value = digit_string_value(lengths.substr(start, cursor - start));
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::size_t>::max()));
}

}  // namespace

bool is_digit_string(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t digit_string_value(std::string_view digits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

void init_positional_parameters(std::string_view input_name,
                                const std::vector<std::string_view>& args) {
  drop_positional_from(0);
  g_tables.positional_args.reserve(args.size() + 1);
  g_tables.positional_args.emplace_back(input_name);
  for (std::string_view arg : args) g_tables.positional_args.emplace_back(arg);
  g_tables.positional_base = 1;
  g_tables.saved_bases.clear();
}

void release_variables() {
  g_tables.index.clear();
  for (SecureText& text : g_tables.names) wipe(text);
  for (SecureText& text : g_tables.values) wipe(text);
  g_tables.names.clear();
  g_tables.values.clear();
  drop_positional_from(0);
  WipedVector<SecureText>().swap(g_tables.positional_args);
  g_tables.positional_base = 1;
  g_tables.saved_bases.clear();
}

AssignOutcome set_variable(std::string_view name, std::string_view value,
                           std::int32_t positional_count) {
  if (is_digit_string(name)) {
    std::uint64_t n = digit_string_value(name);
    if (n == 0) {
      shell_print("\n      qubtsh error: Can't set the value of $0.\n");
      return AssignOutcome::RefusedZero;
    }
    if (positional_count > 0 && n <= static_cast<std::uint64_t>(positional_count)) {
      std::size_t entry = g_tables.positional_base + static_cast<std::size_t>(n) - 1;
      if (entry < g_tables.positional_args.size()) {
        assign(g_tables.positional_args[entry], value);
        return AssignOutcome::Stored;
      }
    }
  }
  store_named_variable(name, value);
  return AssignOutcome::Stored;
}

void push_script_arguments() {
  std::int32_t count = std::max<std::int32_t>(g_parse.script_arg_count, 0);
  std::string_view texts = g_parse.second_text;
  std::string_view lengths = g_parse.third_text;
  std::size_t old_count = g_tables.positional_args.size();
  g_tables.positional_args.reserve(old_count + static_cast<std::size_t>(count));
  std::size_t text_cursor = 0;
  std::size_t length_cursor = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::size_t length = std::min(next_length(lengths, length_cursor), texts.size() - text_cursor);
    g_tables.positional_args.emplace_back(texts.substr(text_cursor, length));
    text_cursor += length;
  }
  g_tables.saved_bases.push_back(g_tables.positional_base);
  g_tables.positional_base = old_count;
  g_parse.script_arg_count = 0;
}

void pop_script_arguments(std::int32_t positional_count) {
  // The base from before the push is kept on a stack; when the loop's count agrees (it
  // always should) this is positional_base - positional_count.
  static_cast<void>(positional_count);
  if (g_tables.saved_bases.empty()) return;  // nothing was pushed
  drop_positional_from(g_tables.positional_base);
  g_tables.positional_base = g_tables.saved_bases.back();
  g_tables.saved_bases.pop_back();
}

const SecureText* find_named_variable(std::string_view name) {
  auto found = g_tables.index.find(name);
  return found == g_tables.index.end() ? nullptr : &g_tables.values[found->second];
}

const char* find_environment_variable(std::string_view name) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view line(*entry);
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals != name.size()) continue;
    bool same = std::equal(name.begin(), name.end(), line.begin(), [&](char a, char b) {
      return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
    });
    if (same) return *entry + equals + 1;
  }
  return nullptr;
}

const SecureText* find_positional_parameter(std::uint64_t n) {
  const auto& args = g_tables.positional_args;
  if (n == 0) return args.empty() ? nullptr : &args[0];
  std::size_t parameters =
      args.size() > g_tables.positional_base ? args.size() - g_tables.positional_base : 0;
  if (n > parameters) return nullptr;
  return &args[g_tables.positional_base + static_cast<std::size_t>(n) - 1];
}

std::size_t positional_entry_count() { return g_tables.positional_args.size(); }
std::size_t positional_base() { return g_tables.positional_base; }
std::size_t named_variable_count() { return g_tables.names.size(); }

}  // namespace tsh
