// A JSON document as a tree whose values know the line they start on, so that the world
// reader can point at the line of a fault. Built through nlohmann's SAX parser without
// recursion, from text read a block at a time; containers nested deeper than the world
// format ever goes keep no content, and the elements of some kinds of list can be taken
// out as they are read.
#ifndef TSH_WORLD_JSON_TREE_H
#define TSH_WORLD_JSON_TREE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qubsim {

// Name of an object member and the line it is written on.
struct JsonKey {
  std::string name;
  std::size_t line = 0;
};

// One JSON value with its starting line.
struct JsonValue {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  std::size_t line = 0;                // line of the value, or of its opening bracket
  bool boolean = false;                // Kind::boolean
  std::int64_t integer = 0;            // Kind::integer (negative numbers)
  std::uint64_t unsigned_integer = 0;  // Kind::unsigned_integer
  double floating = 0;                 // Kind::floating
  std::string text;                    // Kind::string, or a floating number as written
  std::vector<JsonValue> items;        // array elements, or object member values
  std::vector<JsonKey> keys;           // object member names, parallel to items
};

// Containers nested deeper than this keep their kind but no content.
inline constexpr std::size_t kJsonDepthKept = 16;

// Outcome of parsing: the tree, or the position and wording of the syntax fault.
struct JsonParse {
  std::optional<JsonValue> root;  // set when the text is valid JSON
  std::size_t line = 0;           // position of the syntax fault (1-based line)
  std::size_t column = 0;         // column as nlohmann counts it
  std::string error;              // what is wrong
};

// Where the text comes from: a block at a time, so that a large file is never held whole.
class JsonSource {
 public:
  virtual ~JsonSource() = default;
  // The next block of the text; empty at the end (or when reading fails).
  virtual std::string_view next_block() = 0;
};

// A text held whole, as one block.
class JsonTextSource final : public JsonSource {
 public:
  explicit JsonTextSource(std::string_view text) : text_(text) {}
  std::string_view next_block() override {
    std::string_view block = text_;
    text_ = {};
    return block;
  }

 private:
  std::string_view text_;
};

// Takes the elements of some kinds of list out of the tree as soon as each is complete,
// so that a long list is never held whole as a tree.
class JsonListReader {
 public:
  virtual ~JsonListReader() = default;
  // The key path of each kind of list: object keys, "" for each array element on the way
  // ({"servers", "", "users"} stands for servers[K].users in any K).
  virtual const std::vector<std::vector<std::string>>& list_paths() const = 0;
  // One complete element of a list of kind `list` (its index in list_paths); `positions`
  // are the indexes of the array elements on the path (K above) and `index` its own. The
  // element is dropped from the tree afterwards.
  virtual void take(std::size_t list, const std::vector<std::size_t>& positions, std::size_t index,
                    const JsonValue& element) = 0;
};

// Parses a complete JSON text.
JsonParse parse_json(std::string_view text);

// Parses the text `source` gives, handing the elements of its lists to `lists`
// (which may be null) instead of keeping them.
JsonParse parse_json(JsonSource& source, JsonListReader* lists);

}  // namespace qubsim

#endif
