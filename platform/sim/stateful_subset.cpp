// The user and session statements that change or show the server's own state. Each
// ends, when it succeeds, with the level-0 message 1241045, which the shell shows only
// after a table.
#include "platform/sim/stateful_subset.h"

#include <algorithm>
#include <utility>

#include "platform/sim/server_messages.h"
#include "world/text_folding.h"

namespace qubsim {
namespace {

// Splits a statement into words separated by white space.
class Words {
 public:
  // Holds a view only, so the text must outlive the Words.
  explicit Words(std::string_view text) : rest_(text) {}
  // The next word, empty at the end.
  std::string_view next() {
    skip_space();
    std::size_t length = 0;
    while (length < rest_.size() && !is_statement_space(rest_[length])) ++length;
    std::string_view word = rest_.substr(0, length);
    rest_.remove_prefix(length);
    // At the end of the text this is empty, so keyword() then fails for any keyword.
    return word;
  }
  // Whether the next word is the keyword (ignoring case); consumes it.
  bool keyword(std::string_view expected) { return equal_ignoring_case(next(), expected); }
  // What is left, without outer white space.
  std::string_view rest() {
    skip_space();
    std::string_view left = rest_;
    while (!left.empty() && is_statement_space(left.back())) left.remove_suffix(1);
    return left;
  }

 private:
  void skip_space() {
    while (!rest_.empty() && is_statement_space(rest_.front())) rest_.remove_prefix(1);
  }
  std::string_view rest_;
};

// 'PW': the text between two single quotes, with no quote inside.
std::optional<std::string> quoted_password(std::string_view text) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  if (text.find('\'') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// Each column carries the type code of the server's library.
Column column(const char* name, std::int32_t current_type, std::int32_t legacy_type, bool legacy) {
  return Column{name, legacy ? legacy_type : current_type};
}

// Status 2 with the one error message, and without the closing 1241045 message.
Reply error_reply(Message message) {
  Reply reply;
  reply.status = 2;
  reply.messages.push_back(std::move(message));
  return reply;
}

// The result message comes first, then 1241045, both pending at execution.
Reply done_reply(Message message) {
  Reply reply;
  reply.messages.push_back(std::move(message));
  reply.messages.push_back(statement_done(MessagePoint::exec));
  return reply;
}

// The closing message becomes pending only once the rows have been read.
Reply table_reply(std::vector<Column> columns, Rows rows) {
  Reply reply;
  reply.columns = std::move(columns);
  reply.rows = std::make_shared<const Rows>(std::move(rows));
  reply.messages.push_back(statement_done(MessagePoint::end));
  return reply;
}

Reply create_user(const SubsetStatement& statement, Server& server) {
  // The name check comes first, so creating an existing user with an empty password reports that
  // the user exists.
  if (server.users.find(statement.name) != nullptr) return error_reply(user_exists(statement.name));
  if (statement.password.empty()) return error_reply(empty_new_password());
  User user;
  user.name = statement.name;
  user.password = statement.password;
  server.users.add(std::move(user));
  return done_reply(user_created(statement.name));
}

Reply drop_user(const SubsetStatement& statement, Server& server) {
  if (!server.users.remove(statement.name)) return error_reply(no_such_user(statement.name));
  return done_reply(user_dropped(statement.name));
}

// A user is active when any open session on this server has that user name. The legacy library
// gets an int32 column where the current one gets a bool.
Reply display_users(const Server& server, const std::vector<const SimSession*>& open) {
  bool legacy = server.release.legacy();
  Rows rows;
  server.users.for_each([&](const User& user) {
    bool active = std::any_of(open.begin(), open.end(), [&](const SimSession* session) {
      return session->user == user.name;
    });
    rows.push_back(Row{text_cell(user.name), bool_cell(active)});
  });
  return table_reply({column("user", kTypeText, kLegacyText, legacy),
                      column("active", kTypeBool, kLegacyInt32, legacy)},
                     std::move(rows));
}

Reply display_sessions(const Server& server, const std::vector<const SimSession*>& open) {
  bool legacy = server.release.legacy();
  Rows rows;
  for (const SimSession* session : open) {
    // The identifier goes into a double column in both libraries.
    rows.push_back(
        Row{unsigned_cell(session->id), text_cell(session->user), text_cell(session->host)});
  }
  return table_reply({column("session", kTypeDouble, kLegacyDouble, legacy),
                      column("user", kTypeText, kLegacyText, legacy),
                      column("host", kTypeText, kLegacyText, legacy)},
                     std::move(rows));
}

}  // namespace

std::optional<SubsetStatement> parse_subset_statement(std::string_view text) {
  using Kind = SubsetStatement::Kind;
  Words words(text);
  std::string_view verb = words.next();
  SubsetStatement statement;
  if (equal_ignoring_case(verb, "display")) {
    std::string_view what = words.next();
    // Display takes exactly one more word: "display" alone leaves an empty word that matches
    // neither, and "display user now" leaves text behind.
    if (!words.rest().empty()) return std::nullopt;
    if (equal_ignoring_case(what, "user"))
      statement.kind = Kind::display_user;
    else if (equal_ignoring_case(what, "session"))
      statement.kind = Kind::display_session;
    else
      return std::nullopt;
    return statement;
  }
  bool create = equal_ignoring_case(verb, "create");
  if (!create && !equal_ignoring_case(verb, "drop")) return std::nullopt;
  if (!words.keyword("user")) return std::nullopt;
  statement.name = std::string(words.next());
  // Names such as 2bob or b-b are refused here.
  if (!is_plain_name(statement.name)) return std::nullopt;
  if (!create) {
    statement.kind = Kind::drop_user;
    // Drop must end after the name.
    return words.rest().empty() ? std::optional(statement) : std::nullopt;
  }
  if (!words.keyword("identified") || !words.keyword("by")) return std::nullopt;
  // The whole rest is the password, so it may hold spaces.
  std::optional<std::string> password = quoted_password(words.rest());
  if (!password) return std::nullopt;
  statement.kind = Kind::create_user;
  statement.password = std::move(*password);
  return statement;
}

Reply run_subset_statement(const SubsetStatement& statement, Server& server,
                           std::size_t server_index, const SessionTable& sessions) {
  switch (statement.kind) {
    case SubsetStatement::Kind::create_user:
      return create_user(statement, server);
    case SubsetStatement::Kind::drop_user:
      return drop_user(statement, server);
    case SubsetStatement::Kind::display_user:
      return display_users(server, sessions.open_on(server_index));
    case SubsetStatement::Kind::display_session:
      return display_sessions(server, sessions.open_on(server_index));
  }
  // Reached only for a kind outside the four, and gives a default reply.
  return Reply{};
}

}  // namespace qubsim
