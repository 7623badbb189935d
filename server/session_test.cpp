// Sessions and the password dialogues on the fake client library and a scripted console:
// the order of library calls, the version rule, and what the console and the spool show.
#include "server/session.h"

#include <gtest/gtest.h>

#include "server/fake_client_library.h"
#include "server/password_dialogue.h"

namespace tsh {
namespace {

using fake::FakeClientLibrary;
using fake::RecordingSink;
using fake::ScriptedConsole;
using fake::typed;

// Joins key-code scripts in order, so several typed entries make one console script:
// keys({typed("old"), typed("new")}) yields the codes of "old" followed by those of "new".
std::vector<int> keys(std::initializer_list<std::vector<int>> entries) {
  std::vector<int> all;
  for (const auto& entry : entries) all.insert(all.end(), entry.begin(), entry.end());
  return all;
}

// Each test gets a fresh fixture, but within a test several logins share the same library, sink,
// credential texts and session, so a filled-in host or changed password carries over to the next
// login.
class SessionTest : public ::testing::Test {
 protected:
  // The default mode sets both flags, so no dialogue is held at the core login or at session
  // creation. The credentials refer to the fixture's own texts, so what open_session writes into
  // them can be checked afterwards.
  void log_in(Server& server, LoginMode mode = {true, true}) {
    Credentials credentials{user, password, host};
    server.open_session(session, credentials, mode, PrintSettings{});
  }
  // The calls made, from the first that matches `from` on.
  std::vector<std::string> calls_from(const std::string& from) {
    // When `from` was never called, std::find returns end and the result is empty; the must-change
    // test relies on this through empty().
    auto it = std::find(library.calls.begin(), library.calls.end(), from);
    return std::vector<std::string>(it, library.calls.end());
  }

  FakeClientLibrary library;
  RecordingSink sink;
  SecureText user{"admin"}, password{"password"}, host;
  Session session;
};

TEST_F(SessionTest, CurrentLoginOpensASession) {
  ScriptedConsole console({});
  Server server(library, sink, console);
  log_in(server);
  EXPECT_TRUE(session.logged_in);
  // The host started empty, so open_session has written the loopback address into the caller's
  // text.
  EXPECT_EQ(host, "127.0.0.1");  // an empty host is the loopback address
  EXPECT_STREQ(session.user_name, "admin");
  // The core login (init, login, version, logout, term) finishes completely before the
  // current-generation session is created.
  EXPECT_EQ(library.calls, (std::vector<std::string>{"QubInit", "QubLogin", "QubGetVersion",
                                                     "QubLogout", "QubTerm", "TavLSessionCreate"}));
  EXPECT_EQ(sink.console, "\n OK/INFO - 1051010 - Session opened.\n\n");
}

TEST_F(SessionTest, LongUserNameIsKeptWholeButRememberedCut) {
  ScriptedConsole console({});
  Server server(library, sink, console);
  // Forty characters against a field of 31 plus the NUL: the remembered name is cut, the
  // credential text is not.
  user = SecureText(40, 'u');
  log_in(server);
  EXPECT_EQ(std::string(session.user_name), std::string(31, 'u'));
  EXPECT_EQ(user.size(), 40u);
}

// A legacy server after a current one starts the legacy library once; the stop rule
// then stops both, legacy first.
TEST_F(SessionTest, LegacyAfterCurrentStartsOnceAndStopsBoth) {
  ScriptedConsole console({});
  Server server(library, sink, console);
  // Release 6, version 2 is below 6.5, so the first login marks the server as legacy.
  library.release = 6;
  library.version = 2;
  log_in(server);
  EXPECT_TRUE(server.state().legacy_server);
  // A second legacy login must not start the legacy library again; the count at the end checks
  // this.
  log_in(server);
  // Version 5 makes it 6.5, which is current, so the flag is cleared even though the legacy
  // library stays started.
  library.version = 5;
  log_in(server);
  EXPECT_FALSE(server.state().legacy_server);
  server.stop_statement_libraries();
  server.stop_statement_libraries();  // at most once
  int starts =
      static_cast<int>(std::count(library.calls.begin(), library.calls.end(), "TavlStart"));
  EXPECT_EQ(starts, 1);
  // The second stop call adds nothing, so the last two calls come from the single stop: legacy
  // stop, then current termination.
  std::vector<std::string> tail(library.calls.end() - 2, library.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"TavlStop", "TavLTerm"}));
}

// A session the library did not destroy may hold one of the server's sessions: an error
// line says so, for either generation. One the server has lost (110) is closed.
TEST_F(SessionTest, SessionThatCannotBeClosedIsTold) {
  struct Case {
    // The version picks which library created the session and therefore which destroy call the
    // error line names.
    std::int32_t version;  // 5: current, 2: legacy
    int result;
    std::string console;
  };
  const Case cases[] = {
      {5, 2, "\n      qubtsh error: The server session could not be closed: "
             "TavLSessionDestroy returned 2\n"},
      {2, 9, "\n      qubtsh error: The server session could not be closed: "
             "TavlSessionDestroy returned 9\n"},
      {5, 110, ""},
      {2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ScriptedConsole console({});
    // The library is reset for each case so that its calls and results do not carry over. The sink
    // is not reset, which is why its console text is cleared after the login.
    library = FakeClientLibrary{};
    library.version = c.version;
    library.destroy_result = c.result;
    Server server(library, sink, console);
    log_in(server);
    sink.console.clear();
    server.close_session(session);
    // The session counts as closed whether or not the destroy call succeeded.
    EXPECT_FALSE(session.logged_in);
    EXPECT_EQ(sink.console, c.console);
  }
}

TEST_F(SessionTest, VersionRule) {
  const struct {
    std::int32_t release, version;
    bool legacy;
  } cases[] = {{6, 2, true},  {6, 4, true}, {6, 5, false},
               {7, 0, false}, {5, 9, true}, {655, 4, true}};  // 65540 taken as 16 bits is 4: legacy
  for (const auto& c : cases) {
    // A new library and a new Server for each case, so the legacy flag starts false every time.
    FakeClientLibrary fresh;
    fresh.release = c.release;
    fresh.version = c.version;
    ScriptedConsole console({});
    Server server(fresh, sink, console);
    Credentials credentials{user, password, host};
    server.open_session(session, credentials, LoginMode{true, true}, PrintSettings{});
    EXPECT_EQ(server.state().legacy_server, c.legacy) << c.release << "." << c.version;
  }
}

TEST_F(SessionTest, NonInteractiveMustChangePrintsTheMessagesOnly) {
  ScriptedConsole console({});
  Server server(library, sink, console);
  library.session_status = TAVL_STATUS_PASSWORD_MUST_CHANGE;
  library.session_message = {2, 107, "The password must be changed"};
  library.session_result = 2;
  log_in(server);
  EXPECT_FALSE(session.logged_in);
  // Non-interactive mode reads no key at all; only the server's message is printed and the session
  // stays closed.
  EXPECT_EQ(console.entries, 0);
  EXPECT_EQ(sink.console, "\n   ERROR -     107 - The password must be changed.\n\n");
}

TEST_F(SessionTest, NoFreeSessionIsFatal) {
  ScriptedConsole console({});
  Server server(library, sink, console);
  library.session_status = TAVL_STATUS_NO_FREE_SESSION;
  // EXPECT_EXIT runs the login in a child process; only exit code 1 is checked, with no demand on
  // stderr.
  EXPECT_EXIT(log_in(server), ::testing::ExitedWithCode(1), "");
}

// Interactive must-change: the dialogue, the core login again with the password given at
// login, then the session created with the typed old password and the new one in the record.
TEST_F(SessionTest, InteractiveMustChangeHoldsTheDialogue) {
  // The script is the old password, then new1/new2 which do not match, then new/new which do.
  ScriptedConsole console(
      keys({typed("old"), typed("new1"), typed("new2"), typed("new"), typed("new")}));
  Server server(library, sink, console);
  library.session_status = TAVL_STATUS_PASSWORD_MUST_CHANGE;
  library.session_message = {2, 107, "must change"};
  library.session_result = 2;
  log_in(server, LoginMode{false, false});
  // One asterisk per typed character: 3, 4, 4, 3, 3.
  EXPECT_EQ(console.echoed,
            "***"
            "****"
            "****"
            "***"
            "***");
  EXPECT_EQ(sink.console,
            "\n      You are required to change your password at this time\n"
            "      Please enter your old password: "
            "      Please enter your new password: "
            "      Please enter your new password again: "
            "      Passwords don't match, try again.\n"
            "      Please enter your new password: "
            "      Please enter your new password again: "
            "\n OK/INFO - 1051010 - Password changed.\n\n");
  EXPECT_TRUE(session.logged_in);
  // The spool file shows the prompts and a line break for each entry, never the entry.
  for (const char* typed_text : {"old\n", "new1", "new2", "new\n"}) {
    EXPECT_EQ(sink.spool.find(typed_text), std::string::npos) << typed_text;
  }
  // In the spool, each hidden entry is replaced by the line break that follows its prompt.
  EXPECT_NE(sink.spool.find("old password: \n      Please enter your new password: \n"),
            std::string::npos);
  EXPECT_FALSE(calls_from("TavLSessionCreate new new").empty());
  // The core login runs twice: once to learn that a change is needed, and again after the
  // dialogue.
  EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "QubLogin"), 2);
  // The new password in the record is cleared once the session has been created.
  EXPECT_EQ(session.record.new_password, nullptr);
}

TEST_F(SessionTest, DialogueWithoutTerminalSendsNothing) {
  // The second argument makes the console unusable for entries, so the dialogue cannot be held.
  ScriptedConsole console({}, false);
  Server server(library, sink, console);
  library.login_result = QUB_PASSWORD_EXPIRED;
  log_in(server, LoginMode{false, false});
  EXPECT_FALSE(session.logged_in);
  // After the abandoned dialogue the core login is ended and no session creation follows.
  EXPECT_EQ(library.calls, (std::vector<std::string>{"QubInit", "QubLogin", "QubTerm"}));
  EXPECT_NE(sink.console.find("qubtsh error: Password change abandoned"), std::string::npos);
  // The stored password is untouched when the change is abandoned.
  EXPECT_EQ(password, "password");
}

TEST_F(SessionTest, ExpiredPasswordAtTheCoreLoginIsChangedThere) {
  // The current password is entered first, then "fresh" twice to agree.
  ScriptedConsole console(keys({typed("password"), typed("fresh"), typed("fresh")}));
  Server server(library, sink, console);
  library.login_result = QUB_PASSWORD_EXPIRED;
  log_in(server, LoginMode{false, false});
  EXPECT_EQ(password, "fresh");  // the login goes on with the new password
  // After the password change the core login continues as usual: version query, logout,
  // termination, creation.
  EXPECT_EQ(calls_from("QubLoginSetPassword fresh"),
            (std::vector<std::string>{"QubLoginSetPassword fresh", "QubGetVersion", "QubLogout",
                                      "QubTerm", "TavLSessionCreate"}));
  EXPECT_TRUE(session.logged_in);
}

TEST_F(SessionTest, ExpiredPasswordInAScriptAsksNothing) {
  ScriptedConsole console({});
  Server server(library, sink, console);
  library.login_result = QUB_PASSWORD_EXPIRED;
  log_in(server, LoginMode{true, true});
  EXPECT_EQ(console.entries, 0);
  // In a script, an expired password is not changed: the core login is ended at once, and session
  // creation is still attempted.
  EXPECT_EQ(calls_from("QubLogin"),
            (std::vector<std::string>{"QubLogin", "QubTerm", "TavLSessionCreate"}));
}

TEST(HiddenInput, KeysAsterisksAndLimits) {
  struct Case {
    std::vector<int> codes;
    KeyRead outcome;
    std::string entry;
    std::string echo;
  };
  const Case cases[] = {
      {{8, 'a', 'b', 8, 'c', 13}, KeyRead::Key, "ac", "**\b \b*"},  // backspace on empty
      {{224, 72, 0, 59, 'x', 13}, KeyRead::Key, "x", "*"},          // arrow, function keys
      {{200, 31, 127, 'y', 13}, KeyRead::Key, "\x7fy", "**"},       // only 32 to 127 count
      {{'z'}, KeyRead::End, "z", "*"},                              // input ends before Enter
      {{'p', kCodeInterrupted}, KeyRead::Interrupted, "p", "*"},    // Ctrl-C
      {{224, kCodeInterrupted}, KeyRead::Interrupted, "", ""},      // Ctrl-C inside a key
  };
  for (const Case& c : cases) {
    ScriptedConsole console(c.codes);
    SecureText entry;
    EXPECT_EQ(read_hidden_line(console, entry), c.outcome);
    EXPECT_EQ(std::string(entry), c.entry);
    EXPECT_EQ(console.echoed, c.echo);
    // Every outcome, including an interrupt, ends the entry with exactly one line break.
    EXPECT_EQ(console.line_ends, "\n");
  }
  // 110 keys against the limit: the entry stops at kHiddenEntryMax, and keys past the limit are
  // not echoed.
  std::vector<int> long_entry(110, 'k');
  long_entry.push_back(13);
  ScriptedConsole console(long_entry);
  SecureText entry;
  read_hidden_line(console, entry);
  EXPECT_EQ(entry.size(), kHiddenEntryMax);
  EXPECT_EQ(console.echoed, std::string(kHiddenEntryMax, '*'));
}

TEST(PasswordDialogue, EndOfInputAtAnyEntryAbandonsIt) {
  // The input ends before the old entry, before the first new entry, and before the repeat entry.
  const std::vector<int> inputs[] = {{}, typed("old"), keys({typed("old"), typed("new")})};
  for (const auto& input : inputs) {
    ScriptedConsole console(input);
    RecordingSink sink;
    PasswordEntries entries;
    EXPECT_FALSE(hold_password_dialogue(console, sink, entries));
    EXPECT_NE(sink.console.find("Password change abandoned"), std::string::npos);
  }
}

TEST(PasswordDialogue, CtrlCAtAnyEntryAbandonsItWithOneLine) {
  // Ctrl-C at the old entry, and Ctrl-C partway through the first new entry.
  const std::vector<int> inputs[] = {{kCodeInterrupted}, keys({typed("old"), {'n', kCodeInterrupted}})};
  for (const auto& input : inputs) {
    ScriptedConsole console(input);
    RecordingSink sink;
    PasswordEntries entries;
    EXPECT_FALSE(hold_password_dialogue(console, sink, entries));
    EXPECT_NE(sink.console.find("\n      qubtsh error: Password change abandoned: interrupted\n\n"),
              std::string::npos);
    EXPECT_TRUE(entries.new_password.empty());  // the half-typed entry is wiped
  }
}

TEST(PasswordDialogue, TwoEmptyEntriesAgree) {
  // Two empty new entries count as agreeing, so the dialogue succeeds with an empty new password.
  ScriptedConsole console(keys({typed("old"), typed(""), typed("")}));
  RecordingSink sink;
  PasswordEntries entries;
  EXPECT_TRUE(hold_password_dialogue(console, sink, entries));
  EXPECT_TRUE(entries.new_password.empty());
}

}  // namespace
}  // namespace tsh
