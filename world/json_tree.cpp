// Builds the positioned JSON tree from nlohmann's SAX events. The input runs through an
// iterator that fetches the text a block at a time and counts line breaks, so every
// event knows the line it was read on; the builder keeps an explicit stack of open
// containers instead of recursing, and hands the elements of some kinds of list to a
// reader as soon as each is complete.
#include "world/json_tree.h"

#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

namespace qubsim {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kLongestErrorText = 300;  // a fault quoting a huge token is cut

// Line breaks seen so far by the parser, and the last byte it read.
struct LineCounter {
  std::size_t breaks = 0;
  std::size_t read = 0;            // bytes read in all
  std::size_t line_start = 0;      // offset of the first byte after the last line break
  std::size_t previous_start = 0;  // ... after the line break before it
  char last = 0;
};

// The text being read: the current block of the source, and what was counted of it.
class BlockStream {
 public:
  explicit BlockStream(JsonSource& source) : source_(source) {}
  // Whether the text has ended; fetches the next block when this one is used up.
  bool ended() {
    while (at_ == end_ && !done_) {
      std::string_view block = source_.next_block();
      if (block.empty()) {
        done_ = true;
      } else {
        at_ = block.data();
        end_ = block.data() + block.size();
      }
    }
    return at_ == end_;
  }
  char current() const { return *at_; }
  void advance() {
    ++counter.read;
    if (*at_ == '\n') {
      ++counter.breaks;
      counter.previous_start = counter.line_start;
      counter.line_start = counter.read;
    }
    counter.last = *at_;
    ++at_;
  }
  LineCounter counter;

 private:
  JsonSource& source_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  bool done_ = false;
};

// Input iterator over the stream for nlohmann's parser; the end is the iterator without
// a stream, and any iterator equals it once the text has ended.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  explicit CountingIterator(BlockStream* stream) : stream_(stream) {}
  char operator*() const { return stream_->current(); }
  CountingIterator& operator++() {
    stream_->advance();
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return ended() == other.ended(); }
  bool operator!=(const CountingIterator& other) const { return !(*this == other); }

 private:
  bool ended() const { return stream_ == nullptr || stream_->ended(); }
  BlockStream* stream_;
};

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Receives the SAX events and grows the tree.
class TreeBuilder {
 public:
  TreeBuilder(const LineCounter& counter, JsonListReader* lists)
      : counter_(counter), lists_(lists) {}

  bool null() {
    add_value(JsonValue::Kind::null, line());
    return take_scalar();
  }
  bool boolean(bool value) {
    JsonValue* added = add_value(JsonValue::Kind::boolean, line());
    if (added != nullptr) added->boolean = value;
    return take_scalar();
  }
  bool number_integer(Json::number_integer_t value) {
    JsonValue* added = add_value(JsonValue::Kind::integer, number_line());
    if (added != nullptr) added->integer = value;
    return take_scalar();
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    JsonValue* added = add_value(JsonValue::Kind::unsigned_integer, number_line());
    if (added != nullptr) added->unsigned_integer = value;
    return take_scalar();
  }
  bool number_float(Json::number_float_t value, const std::string& written) {
    JsonValue* added = add_value(JsonValue::Kind::floating, number_line());
    if (added != nullptr) {
      added->floating = value;
      added->text = written;
    }
    return take_scalar();
  }
  bool string(std::string& value) {
    JsonValue* added = add_value(JsonValue::Kind::string, line());
    if (added != nullptr) added->text = std::move(value);
    return take_scalar();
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
  const std::string& error() const { return error_; }
  std::size_t error_position() const { return position_; }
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
      taken_.push_back(0);
    }
    return true;
  }
  bool close() {
    if (dropped_depth_ > 0) {
      --dropped_depth_;
      return dropped_depth_ == 0 ? take_complete() : true;
    }
    open_.pop_back();
    taken_.pop_back();
    return take_complete();
  }

  // A scalar was just added: when it is an element of a list, it is complete.
  bool take_scalar() { return dropped_depth_ > 0 ? true : take_complete(); }

  // Hands the last element of the innermost open container to the list reader when
  // that container is one of its lists, and drops it from the tree.
  bool take_complete() {
    if (lists_ == nullptr) return true;
    const std::vector<std::vector<std::string>>& paths = lists_->list_paths();
    for (std::size_t list = 0; list < paths.size(); ++list) {
      const std::vector<std::string>& path = paths[list];
      if (!in_list(path)) continue;
      JsonValue& items = *open_.back();
      std::vector<std::size_t> positions;
      for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i].empty()) positions.push_back(open_[i]->items.size() - 1 + taken_[i]);
      }
      lists_->take(list, positions, items.items.size() - 1 + taken_.back(), items.items.back());
      items.items.pop_back();
      ++taken_.back();
      return true;
    }
    return true;
  }

  // Whether the innermost open container is a list of the kind `path` names.
  bool in_list(const std::vector<std::string>& path) const {
    if (open_.size() != path.size() + 1 || open_.back()->kind != JsonValue::Kind::array) {
      return false;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
      const JsonValue& step = *open_[i];
      bool matches = path[i].empty() ? step.kind == JsonValue::Kind::array
                                     : step.kind == JsonValue::Kind::object && !step.keys.empty() &&
                                           step.keys.back().name == path[i];
      if (!matches) return false;
    }
    return true;
  }

  const LineCounter& counter_;
  JsonListReader* lists_;  // takes the elements of its lists; may be null
  JsonValue root_;
  std::vector<JsonValue*> open_;    // containers being filled, innermost last
  std::vector<std::size_t> taken_;  // elements the list reader took from each of them
  std::size_t dropped_depth_ = 0;   // nesting inside a container whose content is dropped
  bool failed_ = false;
  std::size_t position_ = 0;
  std::string error_;
};

// Line and column of the byte offset `position` where the parser stopped, counted as
// nlohmann counts them. The parser has read at most one byte beyond it.
void locate(const LineCounter& counter, std::size_t position, JsonParse& out) {
  bool on_last_line = position >= counter.line_start || counter.breaks == 0;
  std::size_t start = on_last_line ? counter.line_start : counter.previous_start;
  out.line = counter.breaks + (on_last_line ? 1 : 0);
  out.column = position >= start ? position - start : 0;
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
  JsonTextSource source(text);
  return parse_json(source, nullptr);
}

JsonParse parse_json(JsonSource& source, JsonListReader* lists) {
  BlockStream stream(source);
  TreeBuilder builder(stream.counter, lists);
  JsonParse out;
  Json::sax_parse(CountingIterator(&stream), CountingIterator(nullptr), &builder);
  if (builder.failed()) {
    locate(stream.counter, builder.error_position(), out);
    out.error = describe_fault(builder.error(), out);
    return out;
  }
  out.root = builder.take_root();
  return out;
}

}  // namespace qubsim
