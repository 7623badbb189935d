// The world format, key by key. Every reader checks the JSON kind and range of its value
// and stops at the first fault with the line and key path (servers[0].users[2].name);
// the walk only goes as deep as the format, so a deeply nested value is simply the wrong
// kind of value.
#include "world/world_validator.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <utility>

#include "world/statement_match.h"
#include "world/text_folding.h"

namespace qubsim {
namespace {

using Kind = JsonValue::Kind;

// A statement's wait before each batch stays below a minute: a slow server, not a hung one.
constexpr std::uint64_t kMaxBatchDelayMs = 60000;

// Thrown inside this file only, caught by build_world.
struct Fault {
  // Line of the value at fault; build_world writes "path: what", or only what when path is empty,
  // as for a fault that take stored with its path already joined.
  std::size_t line;
  std::string path;
  std::string what;
};

// Every check in this file ends here, so the first fault found unwinds the whole walk to
// build_world, or to take for users read during the parse; no reader returns a partial value after
// a fault.
[[noreturn]] void fail(std::size_t line, const std::string& path, std::string what) {
  throw Fault{line, path, std::move(what)};
}

// The root object has the empty path, so its members are bare names ("servers"), while deeper
// members get a dot: "servers[0]" and "users" give "servers[0].users".
std::string member_path(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : path + "." + std::string(name);
}
// Appends the bracketed index with no dot: index_path("servers[0].users", 2) gives
// "servers[0].users[2]".
std::string index_path(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// The members of one object, after checking that every key is known and given once.
class Members {
 public:
  // Checks the kind first, then each key in written order. An unknown key fails before a later
  // duplicate, and a duplicate fails at its second occurrence because it is compared with every
  // earlier key. also_known lets the shared reply keys be passed as a span beside the keys listed
  // inline.
  Members(const JsonValue& object, std::string where, std::initializer_list<std::string_view> known,
          std::span<const std::string_view> also_known = {})
      : object_(object), path_(std::move(where)) {
    if (object.kind != Kind::object) fail(object.line, path_, "must be an object");
    for (std::size_t i = 0; i < object.keys.size(); ++i) {
      const JsonKey& key = object.keys[i];
      bool is_known = false;
      for (std::string_view name : known) is_known = is_known || key.name == name;
      for (std::string_view name : also_known) is_known = is_known || key.name == name;
      if (!is_known) fail(key.line, path(key.name), "unknown key");
      for (std::size_t j = 0; j < i; ++j) {
        if (object.keys[j].name == key.name) fail(key.line, path(key.name), "duplicate key");
      }
    }
  }
  // The value of a member, or null when it is left out.
  const JsonValue* find(std::string_view name) const {
    // keys and items are parallel, so the value of keys[i] is items[i]; the constructor refused
    // duplicates, so the first match is the only one.
    for (std::size_t i = 0; i < object_.keys.size(); ++i) {
      if (object_.keys[i].name == name) return &object_.items[i];
    }
    return nullptr;
  }
  // The value of a member that must be given.
  const JsonValue& require(std::string_view name) const {
    const JsonValue* value = find(name);
    // A missing key has no line of its own, so it is reported at the line of the enclosing object,
    // with the path it would have had.
    if (value == nullptr) fail(object_.line, path(name), "missing required key");
    return *value;
  }
  // Key path of a member.
  std::string path(std::string_view name) const { return member_path(path_, name); }
  // A fault when `one` and any of `others` are both given, at the first key (in the
  // order written) that makes them meet.
  void exclusive(std::string_view one, std::span<const std::string_view> others) const {
    // Each pointer keeps the first key seen on its side, so the side written second is the one
    // reported, naming the first key of the other side. Example from read_user: keys written
    // "password" then "logins" fail at logins with "must not be given beside \"password\"".
    const JsonKey* first_one = nullptr;
    const JsonKey* first_other = nullptr;
    for (const JsonKey& key : object_.keys) {
      bool is_other = false;
      for (std::string_view name : others) is_other = is_other || key.name == name;
      if (key.name == one) {
        if (first_other != nullptr) {
          fail(key.line, path(key.name), "must not be given beside \"" + first_other->name + "\"");
        }
        first_one = &key;
      } else if (is_other) {
        if (first_one != nullptr) {
          fail(key.line, path(key.name), "must not be given beside \"" + first_one->name + "\"");
        }
        // Only the earliest other key is kept, so a later "one" names it even when more others
        // came between them.
        if (first_other == nullptr) first_other = &key;
      }
    }
  }

 private:
  const JsonValue& object_;
  std::string path_;
};

// The reference points into the tree, so it stays valid only as long as the value it was read
// from.
const std::string& read_string(const JsonValue& value, const std::string& path) {
  if (value.kind != Kind::string) fail(value.line, path, "must be a string");
  return value.text;
}

bool read_bool(const JsonValue& value, const std::string& path) {
  if (value.kind != Kind::boolean) fail(value.line, path, "must be true or false");
  return value.boolean;
}

const std::vector<JsonValue>& read_array(const JsonValue& value, const std::string& path) {
  if (value.kind != Kind::array) fail(value.line, path, "must be an array");
  return value.items;
}

// A JSON number that is a whole number (1e3 and -0 count), as an exact wide value;
// false for fractions and for values beyond 64 bits.
bool whole_number(const JsonValue& value, bool& negative, std::uint64_t& magnitude) {
  // The parser can hold a whole number in any of three kinds, so each is turned into a sign and a
  // 64-bit magnitude. Example: 1e3 read as floating 1000.0 gives negative false and magnitude
  // 1000.
  switch (value.kind) {
    case Kind::integer:
      negative = value.integer < 0;
      // Negating in unsigned arithmetic gives the magnitude even for the smallest int64, whose
      // signed negation would overflow: -9223372036854775808 gives 9223372036854775808.
      magnitude = negative ? 0 - static_cast<std::uint64_t>(value.integer)
                           : static_cast<std::uint64_t>(value.integer);
      return true;
    case Kind::unsigned_integer:
      negative = false;
      magnitude = value.unsigned_integer;
      return true;
    case Kind::floating: {
      double d = value.floating;
      // Rejects infinities and NaN, fractions such as 2.5, and any magnitude of 2^64 or more,
      // which the cast below could not hold; 18446744073709551616.0 is 2^64 and exact as a double.
      if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 18446744073709551616.0) {
        return false;
      }
      // -0.0 is not below zero, so it comes out as a non-negative zero, as the comment above says.
      negative = d < 0;
      magnitude = static_cast<std::uint64_t>(std::fabs(d));
      return true;
    }
    default:
      return false;
  }
}

std::int64_t read_integer(const JsonValue& value, const std::string& path, std::int64_t low,
                          std::int64_t high) {
  // Built up front so every failing branch gives the same wording with the bounds, for example
  // "must be an integer from 0 to 65535".
  std::string range =
      "must be an integer from " + std::to_string(low) + " to " + std::to_string(high);
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!whole_number(value, negative, magnitude)) fail(value.line, path, range);
  if (negative) {
    // A negative value fits only when low is negative and the magnitude is at most -low, computed
    // unsigned so that low = INT64_MIN works. Example: low -32768 accepts -32768 (magnitude 32768)
    // and rejects -32769.
    if (low >= 0 || magnitude > 0 - static_cast<std::uint64_t>(low)) fail(value.line, path, range);
    // 0 - magnitude wraps to the two's complement of the value, which the cast turns back into the
    // negative number.
    return static_cast<std::int64_t>(0 - magnitude);
  }
  // Every caller in this file passes a non-negative high, so comparing a positive value to it as
  // unsigned is exact.
  if (magnitude > static_cast<std::uint64_t>(high)) fail(value.line, path, range);
  return static_cast<std::int64_t>(magnitude);
}

// The narrowing cast is exact because read_integer has already held the value within the int32
// bounds.
std::int32_t read_int32(const JsonValue& value, const std::string& path) {
  return static_cast<std::int32_t>(read_integer(value, path,
                                                std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
}

// Any negative value with a magnitude fails, so the result runs from 0 to 2^64 - 1 with no upper
// bound; callers apply their own limits, as batch_delay_ms does.
std::uint64_t read_count(const JsonValue& value, const std::string& path) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!whole_number(value, negative, magnitude) || (negative && magnitude != 0)) {
    fail(value.line, path, "must be a non-negative integer");
  }
  return magnitude;
}

// Digits only, at most nine of them, as a number.
bool read_digits(std::string_view text, std::int32_t& out) {
  // Nine digits keep the value below 10^9, inside int32, so from_chars cannot overflow and its
  // result is not checked; an empty part, as in "6..5" or "6.", fails here.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return true;
}

// "X.Y" or "X.Y.Z". The version is one digit and the release at most 99, so that the
// shell's release*100 + version*10 rule and "below 6.5" always agree.
Release read_release(const JsonValue& value, const std::string& path) {
  const std::string& text = read_string(value, path);
  const char* form = "must be \"X.Y\" or \"X.Y.Z\"";
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  // Each pass takes the text before the next dot and then drops it with the dot; the part after
  // the last dot is pushed after the loop.
  for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;
       rest.remove_prefix(dot + 1)) {
    parts.push_back(rest.substr(0, dot));
  }
  parts.push_back(rest);
  if (parts.size() != 2 && parts.size() != 3) fail(value.line, path, form);
  // A missing third part stays 0, so "6.5" reads as 6.5.0.
  std::int32_t numbers[3] = {0, 0, 0};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!read_digits(parts[i], numbers[i])) fail(value.line, path, form);
  }
  // Only the first two parts are bounded beyond the nine-digit limit; the third may run up to
  // 999999999.
  if (numbers[0] > 99 || numbers[1] > 9) {
    fail(value.line, path, std::string(form) + " with X up to 99 and Y up to 9");
  }
  return Release{numbers[0], numbers[1], numbers[2]};
}

// The four named points are tried first; any other text must be "batch:K", and its K is stored
// beside the point.
void read_message_point(const JsonValue& value, const std::string& path, Message& message) {
  const std::string& text = read_string(value, path);
  static const std::pair<std::string_view, MessagePoint> kPoints[] = {
      {"exec", MessagePoint::exec},
      {"describe", MessagePoint::describe},
      {"define", MessagePoint::define},
      {"end", MessagePoint::end}};
  for (const auto& [name, point] : kPoints) {
    if (text == name) {
      message.at = point;
      return;
    }
  }
  // Without the "batch:" prefix the whole text is parsed, but is_batch still requires the prefix,
  // so "7" fails; rfind at position 0 is a starts-with test.
  std::string_view digits = std::string_view(text).substr(text.rfind("batch:", 0) == 0 ? 6 : 0);
  std::uint64_t batch = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), batch);
  // The whole digit run must be consumed, so "batch:3x" fails; a K beyond 64 bits sets an error,
  // and K = 0 is refused. Example: "batch:12" sets the batch point with batch 12.
  bool is_batch = text.rfind("batch:", 0) == 0 && !digits.empty() && digits.front() != '+' &&
                  error == std::errc{} && end == digits.data() + digits.size() && batch >= 1;
  if (!is_batch) {
    fail(value.line, path,
         "must be \"exec\", \"describe\", \"define\", \"end\" or \"batch:K\" with K >= 1");
  }
  message.at = MessagePoint::batch;
  message.batch = batch;
}

Message read_message(const JsonValue& value, const std::string& path) {
  // Every key is optional; a key left out keeps the default of Message.
  Members members(value, path, {"level", "number", "text", "at"});
  Message message;
  if (const JsonValue* level = members.find("level")) {
    // level is held to the 16-bit signed range even though it is stored in an int32.
    message.level =
        static_cast<std::int32_t>(read_integer(*level, members.path("level"), -32768, 32767));
  }
  if (const JsonValue* number = members.find("number")) {
    message.number = read_int32(*number, members.path("number"));
  }
  if (const JsonValue* text = members.find("text"))
    message.text = read_string(*text, members.path("text"));
  if (const JsonValue* at = members.find("at"))
    read_message_point(*at, members.path("at"), message);
  return message;
}

// A messages key left out gives an empty list, not a fault; each item is read under its own
// indexed path.
std::vector<Message> read_messages(const JsonValue* value, const std::string& path) {
  std::vector<Message> messages;
  if (value == nullptr) return messages;
  const std::vector<JsonValue>& items = read_array(*value, path);
  for (std::size_t i = 0; i < items.size(); ++i) {
    messages.push_back(read_message(items[i], index_path(path, i)));
  }
  return messages;
}

// For a legacy release only integer codes are taken, and a type name is refused with a message
// pointing at the release. Otherwise the three names or any int32 code pass. Any other kind, such
// as a boolean, reaches read_int32 and fails there as not an integer.
std::int32_t read_column_type(const JsonValue& value, const std::string& path, bool legacy) {
  if (legacy) {
    if (value.kind == Kind::string) {
      fail(value.line, path,
           "must be an integer legacy type code (the server's release is below 6.5)");
    }
    return read_int32(value, path);
  }
  if (value.kind == Kind::string) {
    if (value.text == "bool") return kTypeBool;
    if (value.text == "double") return kTypeDouble;
    if (value.text == "text") return kTypeText;
    fail(value.line, path, "must be \"bool\", \"double\", \"text\" or an integer type code");
  }
  return read_int32(value, path);
}

std::vector<Column> read_columns(const JsonValue* value, const std::string& path, bool legacy) {
  std::vector<Column> columns;
  if (value == nullptr) return columns;
  const std::vector<JsonValue>& items = read_array(*value, path);
  for (std::size_t i = 0; i < items.size(); ++i) {
    Members members(items[i], index_path(path, i), {"name", "type"});
    Column column;
    // A column with no type defaults to text, in the code set of the server's release.
    column.type = legacy ? kLegacyText : kTypeText;
    if (const JsonValue* name = members.find("name"))
      column.name = read_string(*name, members.path("name"));
    if (const JsonValue* type = members.find("type")) {
      column.type = read_column_type(*type, members.path("type"), legacy);
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

// Whether a column holds numbers (booleans count as 1 and 0) rather than any value.
bool is_numeric_column(std::int32_t type, bool legacy) {
  // Among legacy codes, 0 to 7 except the text code are numeric; a code outside that range counts
  // as not numeric, so a string is accepted in its column.
  if (legacy) return type >= 0 && type <= 7 && type != kLegacyText;
  return type == kTypeBool || type == kTypeDouble;
}

// The cell of a JSON value that is not a container.
Cell plain_cell(const JsonValue& value) {
  // Null, and containers that callers refuse first, reach the default and keep a
  // default-constructed Cell. A floating cell keeps value.text beside the double.
  Cell cell;
  switch (value.kind) {
    case Kind::boolean:
      cell.kind = Cell::Kind::boolean;
      cell.boolean = value.boolean;
      break;
    case Kind::integer:
      cell = integer_cell(value.integer);  // -0 is the unsigned 0
      break;
    case Kind::unsigned_integer:
      cell = unsigned_cell(value.unsigned_integer);
      break;
    case Kind::floating:
      cell.kind = Cell::Kind::floating;
      cell.floating = value.floating;
      cell.text = value.text;
      break;
    case Kind::string:
      cell.kind = Cell::Kind::string;
      cell.text = value.text;
      break;
    default:
      break;
  }
  return cell;
}

bool is_container(const JsonValue& value) {
  return value.kind == Kind::array || value.kind == Kind::object;
}

// A string is no value of a numeric column.
void check_cell(Cell::Kind kind, std::size_t line, const std::string& path, const Column& column,
                bool legacy) {
  // Only a string in a numeric column is a fault; booleans and numbers pass in any column and
  // nothing is converted. The message gives the type as its integer code even when it was written
  // as a name.
  if (kind == Cell::Kind::string && is_numeric_column(column.type, legacy)) {
    fail(line, path,
         "must be a number, a boolean or null (column \"" + column.name + "\" is of type " +
             std::to_string(column.type) + ")");
  }
}

void check_row_size(std::size_t size, std::size_t line, const std::string& path,
                    const std::vector<Column>& columns) {
  // Each row needs exactly one value per column; with no columns, any non-empty row fails: "has 2
  // values but the statement has 0 columns".
  if (size != columns.size()) {
    fail(line, path,
         "has " + std::to_string(size) + " values but the statement has " +
             std::to_string(columns.size()) + " columns");
  }
}

Row read_row(const JsonValue& value, const std::string& path, const std::vector<Column>& columns,
             bool legacy) {
  // The size is checked before any cell, so a row of the wrong length is reported at the row's
  // line rather than at one of its cells.
  const std::vector<JsonValue>& cells = read_array(value, path);
  check_row_size(cells.size(), value.line, path, columns);
  Row row;
  row.reserve(cells.size());
  for (std::size_t j = 0; j < cells.size(); ++j) {
    std::string cell_path = index_path(path, j);
    // Containers are refused before plain_cell, which has no case for them.
    if (is_container(cells[j])) {
      fail(cells[j].line, cell_path, "must be a boolean, a number, a string or null");
    }
    Cell cell = plain_cell(cells[j]);
    check_cell(cell.kind, cells[j].line, cell_path, columns[j], legacy);
    row.push_back(std::move(cell));
  }
  return row;
}

// Checks the rows read during the parse against the columns, in the order a walk of the
// rows as written would meet their faults.
std::shared_ptr<const Rows> check_read_rows(ReadRows& read, const std::string& path,
                                            const std::vector<Column>& columns, bool legacy) {
  // take appended string_lines in row-then-column order, so one cursor moving forward matches each
  // entry once while the loops walk rows and columns in that same order.
  auto off_line = read.string_lines.begin();  // strings off their row's line, in order
  for (std::size_t i = 0; i < read.rows.size(); ++i) {
    Row row = read.rows[i];
    check_row_size(row.size(), read.lines[i], index_path(path, i), columns);
    for (std::size_t j = 0; j < row.size(); ++j) {
      // A cell is reported at its row's line unless take recorded it as a string written on
      // another line.
      std::size_t line = read.lines[i];
      if (off_line != read.string_lines.end() && off_line->row == i && off_line->column == j) {
        line = off_line->line;
        ++off_line;
      }
      check_cell(row[j].kind, line, index_path(index_path(path, i), j), columns[j], legacy);
    }
  }
  // The checked rows are moved into the shared result rather than copied.
  auto rows = std::make_shared<Rows>(std::move(read.rows));
  // The first row that was not an array of plain values is read last through read_row, which
  // always faults on it, at the index right after the kept rows: with three kept rows it is
  // reported as rows[3].
  if (read.last) {
    rows->push_back(read_row(*read.last, index_path(path, rows->size()), columns, legacy));
  }
  return rows;
}

std::shared_ptr<const Rows> read_rows(const JsonValue* value, const std::string& path,
                                      const std::vector<Column>& columns, bool legacy,
                                      ReadRows* read_before) {
  auto rows = std::make_shared<Rows>();
  // With no rows key the result is empty, and rows read during the parse are not looked at.
  if (value == nullptr) return rows;
  const std::vector<JsonValue>& items = read_array(*value, path);
  // The kind of the tree's rows value is checked first; when the parse kept rows for this place
  // they are used instead of the tree's items.
  if (read_before != nullptr) return check_read_rows(*read_before, path, columns, legacy);
  for (std::size_t i = 0; i < items.size(); ++i) {
    rows->push_back(read_row(items[i], index_path(path, i), columns, legacy));
  }
  return rows;
}

// The rows read during the parse at that place, or null.
ReadRows* rows_read(WorldLists* lists, std::size_t server, std::size_t statement,
                    std::size_t answer) {
  // A null lists, as when build_world is called without one, means every rows key is read from the
  // tree.
  if (lists == nullptr) return nullptr;
  auto found = lists->rows.find({server, statement, answer});
  return found == lists->rows.end() ? nullptr : &found->second;
}

// The keys of an answer, which a statement entry holds itself when it has no "answers".
constexpr std::string_view kReplyKeys[] = {"status",         "columns",  "rows",
                                           "repeat_rows",    "batch_delay_ms",
                                           "messages",       "broken_message_stack"};

// Columns are read before rows because rows are checked against them; a status left out keeps
// Reply's default.
Reply read_reply(const Members& members, bool legacy, ReadRows* read_before) {
  Reply reply;
  if (const JsonValue* status = members.find("status"))
    reply.status = read_int32(*status, members.path("status"));
  reply.columns = read_columns(members.find("columns"), members.path("columns"), legacy);
  reply.rows =
      read_rows(members.find("rows"), members.path("rows"), reply.columns, legacy, read_before);
  if (const JsonValue* repeat = members.find("repeat_rows")) {
    reply.repeat_rows = read_count(*repeat, members.path("repeat_rows"));
    // A positive repeat needs a row to repeat; repeat_rows 0 with no rows passes.
    if (reply.repeat_rows > 0 && reply.rows->empty()) {
      fail(repeat->line, members.path("repeat_rows"), "needs at least one row to repeat");
    }
  }
  if (const JsonValue* delay = members.find("batch_delay_ms")) {
    std::uint64_t ms = read_count(*delay, members.path("batch_delay_ms"));
    // The bound is inclusive: 60000 passes, 60001 fails, so the value always fits the uint32
    // field.
    if (ms > kMaxBatchDelayMs) {
      fail(delay->line, members.path("batch_delay_ms"), "must be at most 60000");
    }
    reply.batch_delay_ms = static_cast<std::uint32_t>(ms);
  }
  reply.messages = read_messages(members.find("messages"), members.path("messages"));
  if (const JsonValue* broken = members.find("broken_message_stack")) {
    reply.broken_message_stack = read_bool(*broken, members.path("broken_message_stack"));
  }
  return reply;
}

// Positions of words that any word matches: rising, and each a word of the statement,
// which has those of the match and one more for each position.
std::vector<std::uint32_t> read_any_word(const JsonValue& value, const std::string& path,
                                         const std::string& match) {
  // Allows one extra word per position: a match of 3 words with two positions gives 5 words, so
  // each position must be below 5. Positions must also rise strictly, so [1, 1] fails at the
  // second.
  std::vector<std::uint32_t> positions;
  const std::vector<JsonValue>& items = read_array(value, path);
  std::size_t words = statement_words(match).size() + items.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string item_path = index_path(path, i);
    // The bound 0xFFFFFFFF keeps the value within uint32, so the cast is exact.
    auto position = static_cast<std::uint32_t>(read_integer(items[i], item_path, 0, 0xFFFFFFFF));
    if (!positions.empty() && position <= positions.back()) {
      fail(items[i].line, item_path, "must be greater than the position before it");
    }
    if (position >= words) {
      fail(items[i].line, item_path,
           "must be below " + std::to_string(words) +
               ", the words of the statement (those of match and one for each position)");
    }
    positions.push_back(position);
  }
  return positions;
}

Statement read_statement(const JsonValue& value, const std::string& path, bool legacy,
                         WorldLists* read_before, std::size_t server, std::size_t index) {
  // The reply keys are known here too, so a statement without answers carries its single reply
  // inline; exclusive then refuses them beside "answers".
  Members members(value, path, {"match", "any_word", "answers"}, kReplyKeys);
  members.exclusive("answers", kReplyKeys);
  Statement statement;
  // match is folded before any_word is read, so the word count comes from the folded text.
  statement.match = fold_statement(read_string(members.require("match"), members.path("match")));
  if (const JsonValue* any_word = members.find("any_word")) {
    statement.any_word = read_any_word(*any_word, members.path("any_word"), statement.match);
  }
  const JsonValue* answers = members.find("answers");
  if (answers == nullptr) {
    // The inline reply's rows are looked up under kEntryRows, the place take uses for rows written
    // directly on the statement.
    statement.answers.push_back(
        read_reply(members, legacy, rows_read(read_before, server, index, kEntryRows)));
    return statement;
  }
  const std::vector<JsonValue>& items = read_array(*answers, members.path("answers"));
  // An empty answers array is a fault, so every statement ends with at least one reply.
  if (items.empty()) fail(answers->line, members.path("answers"), "must hold at least one answer");
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An answer object has no keys of its own; only the reply keys are known.
    Members answer(items[i], index_path(members.path("answers"), i), {}, kReplyKeys);
    statement.answers.push_back(
        read_reply(answer, legacy, rows_read(read_before, server, index, i)));
  }
  return statement;
}

// Without the key the server gets default_unknown_statement. With it, status defaults to 2 and
// only status and messages may be given, so this reply has no columns or rows.
Reply read_unknown_statement(const JsonValue* value, const std::string& path) {
  if (value == nullptr) return default_unknown_statement();
  Members members(*value, path, {"status", "messages"});
  Reply reply;
  reply.status = 2;
  if (const JsonValue* status = members.find("status"))
    reply.status = read_int32(*status, members.path("status"));
  reply.messages = read_messages(members.find("messages"), members.path("messages"));
  return reply;
}

// Reads one user and adds it to the server's users.
void read_user(const JsonValue& value, const std::string& path, UserTable& users) {
  // logins and the password keys exclude each other: a user either lists scripted login outcomes
  // or has a password with its two flags.
  static constexpr std::string_view kPasswordKeys[] = {"password", "expired", "must_change"};
  Members members(value, path, {"name", "logins"}, kPasswordKeys);
  members.exclusive("logins", kPasswordKeys);
  User user;
  const JsonValue& name = members.require("name");
  user.name = read_string(name, members.path("name"));
  // A name already in the table, including one taken during the parse, fails at the later user's
  // name.
  if (users.find(user.name) != nullptr)
    fail(name.line, members.path("name"), "duplicate user name \"" + user.name + "\"");
  if (const JsonValue* logins = members.find("logins")) {
    const std::vector<JsonValue>& items = read_array(*logins, members.path("logins"));
    // A logins list must hold at least one outcome; the outcomes are kept in written order.
    if (items.empty()) fail(logins->line, members.path("logins"), "must hold at least one outcome");
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string item_path = index_path(members.path("logins"), i);
      std::optional<LoginOutcome> outcome = login_outcome_named(read_string(items[i], item_path));
      if (!outcome) {
        fail(items[i].line, item_path,
             "must be \"opened\", \"refused\", \"expired\", \"must_change\" or "
             "\"no_free_session\"");
      }
      user.logins.push_back(*outcome);
    }
    users.add(std::move(user));
    return;
  }
  // Without logins, password becomes required, while expired and must_change stay optional.
  user.password = read_string(members.require("password"), members.path("password"));
  if (const JsonValue* expired = members.find("expired"))
    user.expired = read_bool(*expired, members.path("expired"));
  if (const JsonValue* must = members.find("must_change"))
    user.must_change = read_bool(*must, members.path("must_change"));
  users.add(std::move(user));
}

// Host names already answered, folded to lower case, with the path of their server.
using HostOwners = std::map<std::string, std::string>;

// Hosts are compared by their lower-case form across all servers through the shared owners map,
// while the written spelling is kept. Example: "DB1" in servers[1] after "db1" in servers[0]
// fails, naming servers[0].
std::vector<std::string> read_hosts(const JsonValue& value, const std::string& path,
                                    const std::string& server_path, HostOwners& owners) {
  std::vector<std::string> hosts;
  const std::vector<JsonValue>& items = read_array(value, path);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string host_path = index_path(path, i);
    const std::string& host = read_string(items[i], host_path);
    if (host.empty()) fail(items[i].line, host_path, "must not be empty");
    std::string folded = lower_case(host);
    // emplace never overwrites, so on a clash owner points at the server that named the host
    // first.
    auto [owner, added] = owners.emplace(folded, server_path);
    if (!added) {
      fail(items[i].line, host_path,
           "host \"" + host + "\" is already answered by " + owner->second);
    }
    hosts.push_back(host);
  }
  return hosts;
}

Server read_server(const JsonValue& value, std::size_t index, HostOwners& owners,
                   WorldLists* read_before) {
  std::string path = index_path("servers", index);
  Members members(value, path,
                  {"hosts", "release", "max_sessions", "users", "statements", "unknown_statement"});
  Server server;
  server.hosts = read_hosts(members.require("hosts"), members.path("hosts"), path, owners);
  server.release = read_release(members.require("release"), members.path("release"));
  // legacy is fixed by the release before any column is read, so a bad release fails before users
  // or statements are looked at.
  bool legacy = server.release.legacy();
  if (const JsonValue* max = members.find("max_sessions")) {
    // The range 0 to 65535 makes the cast to uint32 exact.
    server.max_sessions =
        static_cast<std::uint32_t>(read_integer(*max, members.path("max_sessions"), 0, 65535));
  }
  if (const JsonValue* users = members.find("users")) {
    const std::vector<JsonValue>& items = read_array(*users, members.path("users"));
    // Users read during the parse are moved in first, so any users the tree still holds are added
    // after them and checked against their names.
    if (read_before != nullptr) {
      // A fault met in this server's users during the parse is thrown only here, after hosts,
      // release and max_sessions, so a fault written earlier in the file still comes first; the
      // path is empty because the stored text already holds it.
      if (read_before->faulty_server == index) {
        throw Fault{read_before->fault.line, "", read_before->fault.text};
      }
      // A server past the end of servers had no users taken during the parse.
      if (index < read_before->servers.size()) {
        server.users = std::move(read_before->servers[index]);
      }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      read_user(items[i], index_path(members.path("users"), i), server.users);
    }
  }
  if (const JsonValue* statements = members.find("statements")) {
    const std::vector<JsonValue>& items = read_array(*statements, members.path("statements"));
    for (std::size_t i = 0; i < items.size(); ++i) {
      server.statements.push_back(read_statement(
          items[i], index_path(members.path("statements"), i), legacy, read_before, index, i));
    }
  }
  server.unknown_statement =
      read_unknown_statement(members.find("unknown_statement"), members.path("unknown_statement"));
  return server;
}

World read_world(const JsonValue& root, WorldLists* read_before) {
  // Checked before Members so the path reads "top level" instead of the empty root path.
  if (root.kind != Kind::object) fail(root.line, "top level", "must be an object");
  Members members(root, "", {"servers"});
  World world;
  HostOwners owners;
  // All servers share one owners map, so host clashes are found across servers in written order.
  const std::vector<JsonValue>& servers = read_array(members.require("servers"), "servers");
  for (std::size_t i = 0; i < servers.size(); ++i) {
    world.servers.push_back(read_server(servers[i], i, owners, read_before));
  }
  return world;
}

}  // namespace

const std::vector<std::vector<std::string>>& WorldLists::list_paths() const {
  // An empty step stands for the indexes of an array, which take receives in positions. The list
  // number passed to take is the position in this table: 0 users, 1 statement rows, 2 answer rows.
  static const std::vector<std::vector<std::string>> kLists{
      {"servers", "", "users"},
      {"servers", "", "statements", "", "rows"},
      {"servers", "", "statements", "", "answers", "", "rows"}};
  return kLists;
}

// A faulty user is kept to be reported where the walk of the whole world reaches these
// users: a fault that the walk meets earlier still comes first. Rows are kept compact
// until their columns are known; a row that is not an array of plain values is kept as
// read, and the walk reports it (no row after it matters).
void WorldLists::take(std::size_t list, const std::vector<std::size_t>& positions,
                      std::size_t index, const JsonValue& element) {
  // positions holds the indexes of the empty steps: the server, then the statement, then the
  // answer.
  std::size_t server = positions.at(0);
  if (list != 0) {
    // Rows written on the statement entry itself have no answer index and go under kEntryRows.
    std::size_t answer = list == 2 ? positions.at(2) : kEntryRows;
    ReadRows& read = rows[{server, positions.at(1), answer}];
    // After a row that could not be kept compact, later rows of that place are dropped, because
    // the walk stops at that row.
    if (read.last) return;
    // An array of non-container values counts as plain, even an empty one; its size is checked
    // against the columns later.
    bool plain = element.kind == Kind::array;
    for (std::size_t j = 0; plain && j < element.items.size(); ++j) {
      plain = !is_container(element.items[j]);
    }
    if (!plain) {
      read.last = element;
      return;
    }
    Row row;
    row.reserve(element.items.size());
    for (std::size_t j = 0; j < element.items.size(); ++j) {
      const JsonValue& value = element.items[j];
      // Only a string can fail check_cell, so only strings written off their row's line need a
      // line of their own.
      if (value.kind == Kind::string && value.line != element.line) {
        read.string_lines.push_back(CellLine{read.rows.size(), j, value.line});
      }
      row.push_back(plain_cell(value));
    }
    read.lines.push_back(element.line);
    read.rows.push_back(row);
    return;
  }
  // After the first faulty user, no more users are taken for any server.
  if (faulty_server) return;
  // The per-server tables grow on demand; servers with no users taken keep empty tables.
  if (servers.size() <= server) servers.resize(server + 1);
  try {
    // The path is built as the walk would build it, so the stored fault reads the same as one
    // found in the tree.
    read_user(element, index_path(member_path(index_path("servers", server), "users"), index),
              servers[server]);
  } catch (const Fault& found) {
    faulty_server = server;
    fault.line = found.line;
    // Path and message are joined here, which is why read_server throws it again with an empty
    // path.
    fault.text = found.path + ": " + found.what;
  }
}

WorldBuild build_world(const JsonValue& root, WorldLists* lists) {
  WorldBuild build;
  try {
    // read_world returns only on success, so either world is set or fault is, never both.
    build.world = read_world(root, lists);
  } catch (const Fault& fault) {
    build.fault.line = fault.line;
    // A fault with no path, such as one stored during the parse, keeps its text alone.
    build.fault.text = fault.path.empty() ? fault.what : fault.path + ": " + fault.what;
  }
  return build;
}

}  // namespace qubsim
