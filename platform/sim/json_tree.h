// A JSON document as a tree whose values know the line they start on, so that the world
// reader can point at the line of a fault. Built through nlohmann's SAX parser without
// recursion; containers nested deeper than the world format ever goes keep no content.
#ifndef TSH_PLATFORM_SIM_JSON_TREE_H
#define TSH_PLATFORM_SIM_JSON_TREE_H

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

// Parses a complete JSON text.
JsonParse parse_json(std::string_view text);

}  // namespace qubsim

#endif
