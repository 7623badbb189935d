// The named-variable table, the positional-parameter stack and the operations that
// change them: start-up, assignment, nested-script push and pop, release at shutdown.
#include "language/variables.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

namespace tsh {
namespace {

// The old value is wiped first, so none of its bytes stay behind once the new value is written.
void assign(SecureText& target, std::string_view value) {
  wipe(target);
  target.assign(value.data(), value.size());
}

// Reads the next decimal length from `lengths` at `cursor` (blanks skipped); a missing
// number reads as 0.
std::size_t next_length(std::string_view lengths, std::size_t& cursor) {
  while (cursor < lengths.size() && lengths[cursor] == ' ') ++cursor;
  std::size_t start = cursor;
  while (cursor < lengths.size() && lengths[cursor] >= '0' && lengths[cursor] <= '9') ++cursor;
  // An empty digit run gives 0. A non-digit other than a blank stops the cursor, so every later
  // call reads 0 too. Example: "5 0 3 " yields 5, 0, 3.
  std::uint64_t value = digit_string_value(lengths.substr(start, cursor - start));
  // digit_string_value saturates at the 64-bit maximum, and this clamps it again for a narrower
  // size_t.
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::size_t>::max()));
}

}  // namespace

// An existing name is overwritten in place. A new one is appended to both deques at the same
// index.
void Variables::store_named(std::string_view name, std::string_view value) {
  auto found = index_.find(name);
  if (found != index_.end()) {
    assign(values_[found->second], value);
    return;
  }
  names_.emplace_back(name);
  values_.emplace_back(value);
  std::size_t entry = names_.size() - 1;
  // The key views the copy in names_, not the caller's `name`, which may not outlive the call.
  index_.emplace(std::string_view(names_[entry]), entry);
}

// Wipes and removes the positional entries from `first` on.
void Variables::drop_positional_from(std::size_t first) {
  auto& args = positional_args_;
  // Each entry is wiped before erase frees it. When `first` is at or past the end, nothing
  // happens.
  for (std::size_t i = first; i < args.size(); ++i) wipe(args[i]);
  if (first < args.size())
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
}

bool is_digit_string(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t digit_string_value(std::string_view digits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit would exceed kMax exactly when value > (kMax - digit) / 10, so the result
    // saturates instead of wrapping. Example: "42" gives 4, then 42.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

void Variables::init_positional_parameters(std::string_view input_name,
                                           const std::vector<std::string_view>& args) {
  // Example: input "top.tsh" with args {"one", "two"} gives entries [top.tsh, one, two] with base
  // 1. Any earlier levels are discarded.
  drop_positional_from(0);
  positional_args_.reserve(args.size() + 1);
  positional_args_.emplace_back(input_name);
  for (std::string_view arg : args) positional_args_.emplace_back(arg);
  positional_base_ = 1;
  saved_bases_.clear();
}

void Variables::release() {
  // index_ is emptied first because its keys view the names about to be wiped.
  index_.clear();
  for (SecureText& text : names_) wipe(text);
  for (SecureText& text : values_) wipe(text);
  names_.clear();
  values_.clear();
  drop_positional_from(0);
  // Swapping with an empty vector frees the capacity too. The entries were already wiped by
  // drop_positional_from.
  WipedVector<SecureText>().swap(positional_args_);
  positional_base_ = 1;
  saved_bases_.clear();
}

AssignOutcome Variables::set(std::string_view name, std::string_view value,
                             std::int32_t positional_count) {
  // An empty name counts as a digit string with value 0, so it is refused like "0".
  if (is_digit_string(name)) {
    std::uint64_t n = digit_string_value(name);
    if (n == 0) return AssignOutcome::RefusedZero;
    if (positional_count > 0 && n <= static_cast<std::uint64_t>(positional_count)) {
      // Example: after a push that set the base to 3, $1 is entry 3. A digit name beyond
      // positional_count falls through to a named variable.
      std::size_t entry = positional_base_ + static_cast<std::size_t>(n) - 1;
      if (entry < positional_args_.size()) {
        assign(positional_args_[entry], value);
        return AssignOutcome::Stored;
      }
    }
  }
  store_named(name, value);
  return AssignOutcome::Stored;
}

void Variables::push_script_arguments(std::int32_t count, std::string_view texts,
                                      std::string_view lengths) {
  count = std::max<std::int32_t>(count, 0);
  std::size_t old_count = positional_args_.size();
  positional_args_.reserve(old_count + static_cast<std::size_t>(count));
  std::size_t text_cursor = 0;
  std::size_t length_cursor = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // Clamping to the remaining text keeps text_cursor within texts. Example: texts "alphab c"
    // with lengths "5 0 3 " gives "alpha", "" and "b c".
    std::size_t length = std::min(next_length(lengths, length_cursor), texts.size() - text_cursor);
    positional_args_.emplace_back(texts.substr(text_cursor, length));
    text_cursor += length;
  }
  saved_bases_.push_back(positional_base_);
  // The new base is the index of the first pushed argument. With no arguments it equals the stack
  // size, so the level has no parameters.
  positional_base_ = old_count;
}

void Variables::pop_script_arguments(std::int32_t positional_count) {
  // The base from before the push is kept on a stack; when the loop's count agrees (it
  // always should) this is positional_base - positional_count.
  static_cast<void>(positional_count);
  if (saved_bases_.empty()) return;  // nothing was pushed
  drop_positional_from(positional_base_);
  positional_base_ = saved_bases_.back();
  saved_bases_.pop_back();
}

const SecureText* Variables::find_named(std::string_view name) const {
  auto found = index_.find(name);
  return found == index_.end() ? nullptr : &values_[found->second];
}

const char* find_environment_variable(std::string_view name) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view line(*entry);
    std::size_t equals = line.find('=');
    // The first '=' must sit exactly at name.size(). So a name that itself contains '=' cannot
    // match, and only ASCII letters are folded.
    if (equals == std::string_view::npos || equals != name.size()) continue;
    bool same = std::equal(name.begin(), name.end(), line.begin(), [&](char a, char b) {
      return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
    });
    if (same) return *entry + equals + 1;
  }
  return nullptr;
}

const SecureText* Variables::find_positional(std::uint64_t n) const {
  const auto& args = positional_args_;
  // $0 is always entry 0, the start-up name, whatever the nesting.
  if (n == 0) return args.empty() ? nullptr : &args[0];
  // Example: 6 entries with base 3 give 3 parameters.
  std::size_t parameters = args.size() > positional_base_ ? args.size() - positional_base_ : 0;
  if (n > parameters) return nullptr;
  return &args[positional_base_ + static_cast<std::size_t>(n) - 1];
}

}  // namespace tsh
