// Builds the positioned JSON tree from nlohmann's SAX events. The input runs through an
// iterator that counts line breaks, so every event knows the line it was read on; the
// builder keeps an explicit stack of open containers instead of recursing.
#include "platform/sim/json_tree.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>

namespace qubsim {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kLongestErrorText = 300;  // a fault quoting a huge token is cut

// Line breaks seen so far by the parser, and the last byte it read.
struct LineCounter {
  std::size_t breaks = 0;
  char last = 0;
};

// Input iterator over the text that reports every byte the parser reads to a counter.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, LineCounter* counter) : at_(at), counter_(counter) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    if (*at_ == '\n') ++counter_->breaks;
    counter_->last = *at_;
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  LineCounter* counter_;
};

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Receives the SAX events and grows the tree.
class TreeBuilder {
 public:
  explicit TreeBuilder(const LineCounter& counter) : counter_(counter) {}

  bool null() { return add(JsonValue::Kind::null, line()); }
  bool boolean(bool value) {
    JsonValue* added = add_value(JsonValue::Kind::boolean, line());
    if (added != nullptr) added->boolean = value;
    return true;
  }
  bool number_integer(Json::number_integer_t value) {
    JsonValue* added = add_value(JsonValue::Kind::integer, number_line());
    if (added != nullptr) added->integer = value;
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    JsonValue* added = add_value(JsonValue::Kind::unsigned_integer, number_line());
    if (added != nullptr) added->unsigned_integer = value;
    return true;
  }
  bool number_float(Json::number_float_t value, const std::string& written) {
    JsonValue* added = add_value(JsonValue::Kind::floating, number_line());
    if (added != nullptr) {
      added->floating = value;
      added->text = written;
    }
    return true;
  }
  bool string(std::string& value) {
    JsonValue* added = add_value(JsonValue::Kind::string, line());
    if (added != nullptr) added->text = std::move(value);
    return true;
  }
  bool binary(Json::binary_t&) { return true; }  // not produced by JSON text
  bool start_object(std::size_t) { return open(JsonValue::Kind::object); }
  bool start_array(std::size_t) { return open(JsonValue::Kind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (dropped_depth_ == 0) open_.back()->keys.push_back(JsonKey{std::move(name), line()});
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& fault) {
    position_ = position;
    error_ = fault.what();
    failed_ = true;
    return false;
  }

  bool failed() const { return failed_; }
  std::size_t error_position() const { return position_; }
  const std::string& error() const { return error_; }
  JsonValue take_root() { return std::move(root_); }

 private:
  std::size_t line() const { return counter_.breaks + 1; }
  // A number is recognised only after the parser read the byte behind it; when that
  // byte was a line break, the number itself is on the line before.
  std::size_t number_line() const {
    bool read_past = !is_number_byte(counter_.last);
    return line() - (read_past && counter_.last == '\n' ? 1 : 0);
  }

  JsonValue* add_value(JsonValue::Kind kind, std::size_t at) {
    if (dropped_depth_ > 0) return nullptr;
    JsonValue value;
    value.kind = kind;
    value.line = at;
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    open_.back()->items.push_back(std::move(value));
    return &open_.back()->items.back();
  }
  bool add(JsonValue::Kind kind, std::size_t at) {
    add_value(kind, at);
    return true;
  }
  bool open(JsonValue::Kind kind) {
    if (dropped_depth_ > 0) {
      ++dropped_depth_;
      return true;
    }
    JsonValue* added = add_value(kind, line());
    if (open_.size() + 1 >= kJsonDepthKept) {
      dropped_depth_ = 1;  // keep the container, drop what is inside it
    } else {
      open_.push_back(added);
    }
    return true;
  }
  bool close() {
    if (dropped_depth_ > 0) {
      --dropped_depth_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  const LineCounter& counter_;
  JsonValue root_;
  std::vector<JsonValue*> open_;   // containers being filled, innermost last
  std::size_t dropped_depth_ = 0;  // nesting inside a container whose content is dropped
  bool failed_ = false;
  std::size_t position_ = 0;
  std::string error_;
};

// Line and column of a byte offset, counted as nlohmann counts them.
void locate(std::string_view text, std::size_t position, JsonParse& out) {
  position = std::min(position, text.size());
  std::string_view before = text.substr(0, position);
  out.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  out.column = line_start == std::string_view::npos ? position : position - line_start - 1;
}

// Drops nlohmann's "[json.exception....] parse error at line L, column C: " prefix, taking
// the position from it when it is there.
std::string describe_fault(std::string what, JsonParse& out) {
  std::size_t bracket = what.find("] ");
  if (what.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos) {
    what.erase(0, bracket + 2);
  }
  std::size_t line = 0, column = 0;
  int used = 0;
  if (std::sscanf(what.c_str(), "parse error at line %zu, column %zu: %n", &line, &column, &used) ==
          2 &&
      used > 0) {
    out.line = line;
    out.column = column;
    what.erase(0, static_cast<std::size_t>(used));
  } else if (what.rfind("parse error: ", 0) == 0) {
    what.erase(0, 13);
  }
  if (what.size() > kLongestErrorText) {
    what.resize(kLongestErrorText);
    what += "...";
  }
  return what;
}

}  // namespace

JsonParse parse_json(std::string_view text) {
  LineCounter counter;
  TreeBuilder builder(counter);
  CountingIterator first(text.data(), &counter);
  CountingIterator last(text.data() + text.size(), &counter);
  JsonParse out;
  Json::sax_parse(first, last, &builder);
  if (builder.failed()) {
    locate(text, builder.error_position(), out);
    out.error = describe_fault(builder.error(), out);
    return out;
  }
  out.root = builder.take_root();
  return out;
}

}  // namespace qubsim
