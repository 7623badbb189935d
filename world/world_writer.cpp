// The world writer: JSON text put into a buffer that is written out whenever it holds a
// block, strings escaped and checked for UTF-8 as nlohmann's reader checks them, numbers
// written as the reader gave them.
#include "world/world_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace qubsim {
namespace {

// Flush threshold for the output buffer and largest pread from a rows file. The buffer is checked
// only after an element or a read, so it can pass this by one element, such as a 200000-byte row.
constexpr std::size_t kBlock = 64 * 1024;  // output written, and rows files read, in blocks

// The length of the UTF-8 character at the start of `text`, or 0 when it starts with a
// byte that begins none (RFC 3629: no overlong forms, no surrogates, none past U+10FFFF).
std::size_t utf8_length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // True when byte i exists and lies in [low, high]. A sequence cut off by the end of text
  // therefore yields 0, as "\xE2\x82" does.
  auto follows = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  // The text must not be empty, since byte 0 is read without a bounds check; append_string only
  // passes a suffix that starts at an existing byte.
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms. Continuation
  // bytes 0x80–0xBF fall through to the final return 0.
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The plain 80–BF range for the second byte is narrowed: after E0 it must be at least A0 (else
    // overlong), after ED at most 9F (else a surrogate). So ED A0 80 gives 0.
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // In the same way, F0 needs a second byte of at least 90, and F4 needs one of at most 8F so
    // the code point stays at or below U+10FFFF. F4 90 80 80 gives 0; F4 8F BF BF gives 4.
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Appends `text` as a JSON string; false when a byte had to be written as U+FFFD.
bool append_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  bool faithful = true;
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // Only the quote and the backslash get a backslash; '/' and 0x7F reach the last branch and are
    // written as they are.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c >= 0x80) {
      std::size_t length = utf8_length(text.substr(i));
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        faithful = false;
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      // This skips the shared ++i, because i has already moved by the character's length or by
      // one.
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return faithful;
}

// Whether `text` is a number as JSON writes one.
bool is_json_number(std::string_view text) {
  // Follows the JSON number grammar: an optional minus, then a lone 0 or a run starting 1–9, then
  // an optional fraction and exponent that each need a digit, with nothing left over. "2.50" and
  // "-0.0" pass; "01", "1.", ".5", "+1", "1e" and "" fail.
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (i >= text.size() || text[i] < '1' || text[i] > '9' || !digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// What was done to a cell JSON cannot hold as it is, or null when it was written as it is.
const char* append_cell(std::string& out, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::null:
      out += "null";
      return nullptr;
    case Cell::Kind::boolean:
      out += cell.boolean ? "true" : "false";
      return nullptr;
    case Cell::Kind::integer:
      out += std::to_string(cell.integer);
      return nullptr;
    case Cell::Kind::unsigned_integer:
      out += std::to_string(cell.unsigned_integer);
      return nullptr;
    case Cell::Kind::floating:
      if (!std::isfinite(cell.floating)) {
        out += "null";
        return "not a finite number, written null";
      }
      // The cell's own text is reused when it is a valid JSON number, so 2.50 as read is written
      // as 2.50. Otherwise, for example when the text is empty, the text that floating_cell gives
      // for the value is written.
      out += is_json_number(cell.text) ? cell.text : floating_cell(cell.floating).text;
      return nullptr;
    case Cell::Kind::string:
      return append_string(out, cell.text) ? nullptr : "not UTF-8, bytes written as U+FFFD";
  }
  return nullptr;
}

// Appends the row as one line; calls `unfaithful(column, what)` for each cell that could
// not be written as it is.
template <typename Note>
void append_row(std::string& out, const Row& row, Note unfaithful) {
  out += '[';
  for (std::size_t j = 0; j < row.size(); ++j) {
    if (j > 0) out += ", ";
    // Each cell is checked on its own, so one row can report several columns, each by its index.
    if (const char* what = append_cell(out, row[j])) unfaithful(j, what);
  }
  out += ']';
}

// Builds key paths for failures and notes: ("servers", 2) gives "servers[2]", and nesting the call
// twice gives "rows[4][2]".
std::string index_path(const std::string& path, std::uint64_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// The batch point carries its number, as in "batch:18446744073709551615". The writer leaves out
// "at" for the end point.
std::string message_point(const Message& message) {
  switch (message.at) {
    case MessagePoint::exec:
      return "exec";
    case MessagePoint::describe:
      return "describe";
    case MessagePoint::define:
      return "define";
    case MessagePoint::batch:
      return "batch:" + std::to_string(message.batch);
    case MessagePoint::end:
      break;
  }
  return "end";
}

// Outside legacy releases, the three named type codes are written as quoted names and any other
// code as a number, so 17 stays 17. Legacy releases get a number for every type.
std::string column_type(std::int32_t type, bool legacy) {
  if (!legacy) {
    if (type == kTypeBool) return "\"bool\"";
    if (type == kTypeDouble) return "\"double\"";
    if (type == kTypeText) return "\"text\"";
  }
  return std::to_string(type);
}

// The JSON text of the world, written out a block at a time.
class Writer {
 public:
  Writer(int fd, WorldWrite& result) : fd_(fd), result_(result) { buffer_.reserve(2 * kBlock); }

  // All output goes into buffer_ and reaches fd only through flush. The final flush writes the
  // tail that is shorter than a block.
  void world(const World& world) {
    buffer_ += "{\n  \"servers\": ";
    objects(world.servers, 1, [&](const Server& server, std::size_t i, int indent) {
      this->server(server, index_path("servers", i), indent);
    });
    buffer_ += "\n}\n";
    flush();
  }

 private:
  // Members of an object, one a line.
  class Object {
   public:
    // Each caller adds at least one key before end(), which closes the object on its own line at
    // the object's indent.
    Object(Writer& writer, int indent) : writer_(writer), indent_(indent) {
      writer_.buffer_ += '{';
    }
    // Starts the member `name`: its value comes next.
    void key(std::string_view name) {
      writer_.buffer_ += first_ ? "\n" : ",\n";
      first_ = false;
      writer_.indent(indent_ + 1);
      writer_.buffer_ += '"';
      writer_.buffer_ += name;
      writer_.buffer_ += "\": ";
    }
    void end() {
      writer_.buffer_ += '\n';
      writer_.indent(indent_);
      writer_.buffer_ += '}';
    }

   private:
    Writer& writer_;
    int indent_;
    bool first_ = true;
  };

  void indent(int levels) { buffer_.append(static_cast<std::size_t>(levels) * 2, ' '); }

  // Writes the buffer out once it holds a block.
  void maybe_flush() {
    if (buffer_.size() >= kBlock) flush();
  }
  void flush() {
    // Partial writes advance at, and EINTR retries. A write that returns 0 counts as EIO, so the
    // loop cannot spin.
    std::size_t at = 0;
    while (at < buffer_.size() && result_.error == 0) {
      ssize_t wrote = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
      if (wrote > 0) {
        at += static_cast<std::size_t>(wrote);
      } else if (wrote == 0 || errno != EINTR) {
        int error = wrote == 0 ? EIO : errno;
        fail(error, std::string("write: ") + std::strerror(error));
      }
    }
    // The buffer is cleared even after a failure, and the loop is skipped while error is set. The
    // rest of the world is still built, but nothing more is written.
    buffer_.clear();
  }
  void fail(int error, std::string failure) {
    // Only the first failure is kept; a later one, such as a write failing after a rows file
    // failed, is dropped.
    if (!result_.failure.empty()) return;
    result_.error = error;
    result_.failure = std::move(failure);
  }

  void note(const std::string& path, const char* what) {
    // Every note is counted, but only the first kUnfaithfulPathsKept paths are kept.
    ++result_.unfaithful;
    if (result_.unfaithful_paths.size() < kUnfaithfulPathsKept) {
      result_.unfaithful_paths.push_back(path + ": " + what);
    }
  }
  void string(std::string_view text, const std::string& path) {
    if (!append_string(buffer_, text)) note(path, "not UTF-8, bytes written as U+FFFD");
  }

  // An array of objects, one a line; `write(element, index, indent)` writes each.
  template <typename Element, typename Write>
  void objects(const std::vector<Element>& elements, int indent, Write write) {
    // An empty vector gives "[]" on the same line, as in the servers of an empty world. Otherwise
    // each element goes on its own line at indent + 1, with a flush check after each one.
    buffer_ += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
      buffer_ += i == 0 ? "\n" : ",\n";
      this->indent(indent + 1);
      write(elements[i], i, indent + 1);
      maybe_flush();
    }
    if (!elements.empty()) {
      buffer_ += '\n';
      this->indent(indent);
    }
    buffer_ += ']';
  }

  void server(const Server& server, const std::string& path, int indent) {
    Object object(*this, indent);
    object.key("hosts");
    buffer_ += '[';
    for (std::size_t i = 0; i < server.hosts.size(); ++i) {
      if (i > 0) buffer_ += ", ";
      string(server.hosts[i], index_path(path + ".hosts", i));
    }
    buffer_ += ']';
    object.key("release");
    const Release& release = server.release;
    // Release 6, version 5, revision 5 gives "6.5.5". A zero revision is dropped, so 6.5.0 is
    // written "6.5".
    buffer_ += '"' + std::to_string(release.release) + "." + std::to_string(release.version);
    if (release.revision != 0) buffer_ += "." + std::to_string(release.revision);
    buffer_ += '"';
    if (server.max_sessions) {
      object.key("max_sessions");
      buffer_ += std::to_string(*server.max_sessions);
    }
    if (!server.users.empty()) {
      object.key("users");
      users(server.users, path + ".users", indent + 1);
    }
    bool legacy = release.legacy();
    if (!server.statements.empty()) {
      object.key("statements");
      objects(server.statements, indent + 1,
              [&](const Statement& statement, std::size_t i, int inner) {
                this->statement(statement, index_path(path + ".statements", i), inner, legacy);
              });
    }
    const Reply& unknown = server.unknown_statement;
    Reply usual = default_unknown_statement();
    // Only status and messages are compared with the default reply, and only those two are
    // written. When both match, the key is left out.
    if (unknown.status != usual.status || unknown.messages != usual.messages) {
      object.key("unknown_statement");
      Object members(*this, indent + 1);
      members.key("status");
      buffer_ += std::to_string(unknown.status);
      if (!unknown.messages.empty()) {
        members.key("messages");
        messages(unknown.messages, path + ".unknown_statement.messages", indent + 2);
      }
      members.end();
    }
    object.end();
  }

  // Called only with a non-empty table, so at least one user line comes before the closing line.
  void users(const UserTable& users, const std::string& path, int indent) {
    buffer_ += '[';
    std::size_t i = 0;
    users.for_each([&](const User& user) {
      std::string user_path = index_path(path, i);
      buffer_ += i++ == 0 ? "\n" : ",\n";
      this->indent(indent + 1);
      buffer_ += "{\"name\": ";
      string(user.name, user_path + ".name");
      // A user with logins is written with name and logins alone. Otherwise the password is
      // written, plus expired and must_change only when they are true.
      if (!user.logins.empty()) {
        buffer_ += ", \"logins\": [";
        for (std::size_t k = 0; k < user.logins.size(); ++k) {
          if (k > 0) buffer_ += ", ";
          buffer_ += '"';
          buffer_ += login_outcome_name(user.logins[k]);
          buffer_ += '"';
        }
        buffer_ += ']';
      } else {
        buffer_ += ", \"password\": ";
        string(user.password, user_path + ".password");
        if (user.expired) buffer_ += ", \"expired\": true";
        if (user.must_change) buffer_ += ", \"must_change\": true";
      }
      buffer_ += '}';
      maybe_flush();
    });
    buffer_ += '\n';
    this->indent(indent);
    buffer_ += ']';
  }

  void statement(const Statement& statement, const std::string& path, int indent, bool legacy) {
    Object object(*this, indent);
    object.key("match");
    string(statement.match, path + ".match");
    if (!statement.any_word.empty()) {
      object.key("any_word");
      buffer_ += '[';
      for (std::size_t i = 0; i < statement.any_word.size(); ++i) {
        if (i > 0) buffer_ += ", ";
        buffer_ += std::to_string(statement.any_word[i]);
      }
      buffer_ += ']';
    }
    // A single answer is written inline: its members go into the statement object under the
    // statement's path. Notes then read "statements[0].rows[0][1]", with no answers index.
    if (statement.answers.size() == 1) {
      reply(object, statement.answers.front(), path, indent, legacy);
    } else {
      object.key("answers");
      objects(statement.answers, indent + 1, [&](const Reply& answer, std::size_t i, int inner) {
        Object members(*this, inner);
        reply(members, answer, index_path(path + ".answers", i), inner, legacy);
        members.end();
      });
    }
    object.end();
  }

  // The members of a reply, in `object` (whose indent is `indent`).
  void reply(Object& object, const Reply& reply, const std::string& path, int indent,
             bool legacy) {
    object.key("status");
    buffer_ += std::to_string(reply.status);
    if (!reply.columns.empty()) {
      object.key("columns");
      objects(reply.columns, indent + 1, [&](const Column& column, std::size_t i, int) {
        buffer_ += "{\"name\": ";
        string(column.name, index_path(path + ".columns", i) + ".name");
        buffer_ += ", \"type\": " + column_type(column.type, legacy) + "}";
      });
    }
    const std::optional<RowsInFile>& file = reply.rows_in_file;
    // Rows in a file count as present when there is a count or a byte range. So {0, 0, 1} has no
    // bytes but still reaches rows_from_file, which reports 0 rows where 1 was expected.
    bool has_rows = file ? file->count > 0 || file->end > file->begin : !reply.rows->empty();
    if (has_rows) {
      object.key("rows");
      if (file) {
        rows_from_file(*file, path + ".rows", indent + 1);
      } else {
        rows(*reply.rows, path + ".rows", indent + 1);
      }
    }
    // repeat_rows, batch_delay_ms and broken_message_stack are written only when they are nonzero
    // or true.
    if (reply.repeat_rows > 0) {
      object.key("repeat_rows");
      buffer_ += std::to_string(reply.repeat_rows);
    }
    if (reply.batch_delay_ms > 0) {
      object.key("batch_delay_ms");
      buffer_ += std::to_string(reply.batch_delay_ms);
    }
    if (!reply.messages.empty()) {
      object.key("messages");
      messages(reply.messages, path + ".messages", indent + 1);
    }
    if (reply.broken_message_stack) {
      object.key("broken_message_stack");
      buffer_ += "true";
    }
  }

  void messages(const std::vector<Message>& messages, const std::string& path, int indent) {
    objects(messages, indent, [&](const Message& message, std::size_t i, int) {
      buffer_ += "{\"level\": " + std::to_string(message.level) +
                 ", \"number\": " + std::to_string(message.number) + ", \"text\": ";
      string(message.text, index_path(path, i) + ".text");
      if (message.at != MessagePoint::end) buffer_ += ", \"at\": \"" + message_point(message) + '"';
      buffer_ += '}';
    });
  }

  // Only reached with at least one row, since reply checks that rows are not empty.
  void rows(const Rows& rows, const std::string& path, int indent) {
    buffer_ += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
      buffer_ += i == 0 ? "\n" : ",\n";
      this->indent(indent + 1);
      // A note's path adds the row index and then the column index, as in ".rows[1][0]".
      append_row(buffer_, rows[i], [&](std::size_t column, const char* what) {
        note(index_path(index_path(path, i), column), what);
      });
      maybe_flush();
    }
    buffer_ += '\n';
    this->indent(indent);
    buffer_ += ']';
  }

  // Copies the row lines of the file into place, a block at a time.
  void rows_from_file(const RowsInFile& file, const std::string& path, int indent) {
    buffer_ += '[';
    std::uint64_t lines = 0;
    bool line_open = false;
    char block[kBlock];
    // Stops once any failure is recorded, including an earlier write failure. Each pread asks for
    // at most a block and never reads past end, and pread leaves the file's offset unchanged.
    for (std::uint64_t at = file.begin; at < file.end && result_.failure.empty();) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block,
                                                                          file.end - at));
      ssize_t got = ::pread(file.fd, block, want, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        fail(errno, path + ": cannot read the rows file: " + std::strerror(errno));
        return;
      }
      // A read of 0 before end means the file is shorter than the range. For a 26-byte file and
      // range 18..40, the second read returns 0 at byte 26.
      if (got == 0) {
        fail(EIO, path + ": the rows file ends at byte " + std::to_string(at) + ", before " +
                      std::to_string(file.end));
        return;
      }
      std::string_view text(block, static_cast<std::size_t>(got));
      // Each line of the file becomes one array element. A line that runs past the block stays
      // open, so the next block's bytes continue it without a new separator.
      while (!text.empty()) {
        if (!line_open) {
          buffer_ += lines == 0 ? "\n" : ",\n";
          this->indent(indent + 1);
          line_open = true;
        }
        std::size_t line_end = text.find('\n');
        buffer_ += text.substr(0, line_end);
        if (line_end == std::string_view::npos) break;
        line_open = false;
        ++lines;
        text.remove_prefix(line_end + 1);
      }
      at += static_cast<std::uint64_t>(got);
      maybe_flush();
    }
    // Only line ends and the count are checked, not the row text. For "[1, \"a\"]\n[2, \"b\"]\n[3,
    // \"c\"]", range 0..18 with count 2 passes; 0..17 leaves the second row open; 0..18 with count
    // 3 finds 2 rows.
    if (line_open) {
      fail(EINVAL, path + ": the last row in the rows file has no line end");
    } else if (lines != file.count) {
      fail(EINVAL, path + ": " + std::to_string(lines) + " rows in the rows file where " +
                       std::to_string(file.count) + " were expected");
    }
    buffer_ += '\n';
    this->indent(indent);
    buffer_ += ']';
  }

  int fd_;
  WorldWrite& result_;
  std::string buffer_;
};

}  // namespace

// Uses the writer's own cell rendering, so this line matches a row in a written world. Any flagged
// cell makes the whole line unfaithful.
RowLine row_line(const Row& row) {
  RowLine line;
  append_row(line.text, row, [&line](std::size_t, const char*) { line.faithful = false; });
  return line;
}

WorldWrite write_world(const World& world, int fd) {
  WorldWrite result;
  Writer(fd, result).world(world);
  return result;
}

}  // namespace qubsim
