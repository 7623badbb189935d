// Password file: which line gives the password for a host and user, which files are
// refused with a warning, and where the file is looked for.
#include "driver/password_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tsh {
namespace {

// A temporary directory for password files, and the warnings a lookup gave.
class PasswordFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern buffer becomes the name of the
  // new directory; a null return means no directory was made, and the test stops before any case
  // runs.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "password_file_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // remove_all deletes the directory with every file, FIFO or subdirectory a case left in it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `content` to a file in the directory with the permission bits `mode`.
  std::string write_file(const std::string& name, const std::string& content, mode_t mode = 0600) {
    std::string path = dir_ + "/" + name;
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before chmod runs.
    std::ofstream(path, std::ios::binary) << content;
    // chmod sets the bits exactly and is not masked by the umask, so a mode such as 0644 really
    // leaves the file open to group and others.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  bool look_up(const std::string& path, std::string_view host, std::string_view user) {
    warnings_.clear();
    // A lookup that finds nothing must wipe the password, so this text would show up in any case
    // that expects an empty password.
    password_ = "stale password from an earlier lookup";
    // Each warning line is recorded, so a test can check both how many warnings there were and
    // their exact text.
    return look_up_password(path, host, user, password_,
                            [this](std::string_view line) { warnings_.emplace_back(line); });
  }

  std::string dir_;
  SecureText password_;
  std::vector<std::string> warnings_;
};

TEST_F(PasswordFileTest, FirstMatchingLineGivesThePassword) {
  struct Case {
    const char* content;
    const char* host;
    const char* user;
    bool found;
    const char* password;
  };
  // Every case writes the file with mode 0600, so any warning at all counts as a failure; a case
  // with found false expects an empty password.
  const Case cases[] = {
      {"db1:alice:pw1\n", "db1", "alice", true, "pw1"},
      {"db1:alice:pw1\n", "db1", "bob", false, ""},
      {"db1:alice:pw1\n", "db2", "alice", false, ""},
      {"db:alice:pw\n", "db1", "alice", false, ""},
      // Host names match ignoring case, user names exactly.
      {"DB1:alice:pw\n", "db1", "alice", true, "pw"},
      {"db1:alice:pw\n", "Db1", "alice", true, "pw"},
      {"DB1:alice:pw\n", "db2", "alice", false, ""},
      {"DB1:alice:pw\n", "db", "alice", false, ""},
      {"db1:Alice:pw\n", "db1", "alice", false, ""},
      {"db1:alice:pw\n", "db1", "ALICE", false, ""},
      {"*:alice:pw\n", "any.host", "alice", true, "pw"},
      {"*:alice:pw\n", "", "alice", true, "pw"},
      {"db1:*:pw\n", "db1", "zed", true, "pw"},
      {"db*:alice:pw\n", "db1", "alice", false, ""},
      {"db1:al*:pw\n", "db1", "alice", false, ""},
      // An empty host, in the file or given, is the loopback address.
      {":alice:pw\n", "", "alice", true, "pw"},
      {":alice:pw\n", "127.0.0.1", "alice", true, "pw"},
      {"127.0.0.1:alice:pw\n", "", "alice", true, "pw"},
      {":alice:pw\n", "localhost", "alice", false, ""},
      // Escapes in each field; any other backslash stays.
      {"db\\:5000:alice:pw\n", "db:5000", "alice", true, "pw"},
      {"db\\\\1:alice:pw\n", "db\\1", "alice", true, "pw"},
      {"db1:dom\\\\al\\:ice:pw\n", "db1", "dom\\al:ice", true, "pw"},
      {"db1:alice:a\\:b\\\\c\\d\n", "db1", "alice", true, "a:b\\c\\d"},
      {"db1:alice:pw\\\n", "db1", "alice", true, "pw\\"},
      {"db\\1:alice:pw\n", "db\\1", "alice", true, "pw"},
      {"\\*:alice:pw\n", "db1", "alice", false, ""},
      // Colons after the second one belong to the password.
      {"db1:alice:a:b::c:\n", "db1", "alice", true, "a:b::c:"},
      {"db1:alice:\n", "db1", "alice", true, ""},
      // First match wins.
      {"*:*:first\ndb1:alice:second\n", "db1", "alice", true, "first"},
      {"db2:alice:other\ndb1:alice:one\ndb1:alice:two\n", "db1", "alice", true, "one"},
      // Comments, blank and short lines are skipped; '#' elsewhere is text.
      {"# db1:alice:commented\n\ndb1:alice\ndb1\n\r\ndb1:alice:real\n", "db1", "alice", true,
       "real"},
      {"#db1:alice:commented\n", "db1", "alice", false, ""},
      {"db1:alice:pw#1\n", "db1", "alice", true, "pw#1"},
      {"db1:alice:pw  # a remark\n", "db1", "alice", true, "pw  # a remark"},
      {" #db1:alice:pw\n", " #db1", "alice", true, "pw"},
      {"db1:alice\n", "db1", "alice", false, ""},
      // Line ends: CRLF, no newline at the end, a CR inside the password.
      {"db1:alice:pw\r\nx:y:z\r\n", "db1", "alice", true, "pw"},
      {"db1:alice:pw", "db1", "alice", true, "pw"},
      {"db1:alice:p\rw\r\n", "db1", "alice", true, "p\rw"},
      {"", "db1", "alice", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "file " << ::testing::PrintToString(c.content) << " host "
                                      << c.host << " user " << c.user);
    // The same name is used for every case; the ofstream truncates the previous content.
    std::string path = write_file("pass", c.content);
    EXPECT_EQ(look_up(path, c.host, c.user), c.found);
    // The password is compared as bytes through data and size, so a CR or backslash inside it is
    // checked exactly.
    EXPECT_EQ(std::string(password_.data(), password_.size()), c.password);
    EXPECT_TRUE(warnings_.empty());
  }
}

// The example password file of docs/interactive.md: the first fenced block after its
// heading; empty when the page or the block is missing.
std::string documented_example() {
  // The three loops skip to the heading, then to the opening fence, then collect lines up to the
  // closing fence; a missing page or heading makes every getline fail, and the result is empty.
  std::ifstream page(std::string(TSH_SOURCE_DIR) + "/docs/interactive.md");
  std::string line;
  while (std::getline(page, line) && line != "## Passwords for batch jobs") {
  }
  while (std::getline(page, line) && line != "```") {
  }
  std::string example;
  while (std::getline(page, line) && line != "```") example += line + "\n";
  return example;
}

TEST_F(PasswordFileTest, TheDocumentedExampleWorks) {
  std::string example = documented_example();
  // An empty example stops the test here, so a moved heading or fence fails loudly instead of
  // passing on an empty file.
  ASSERT_NE(example, "") << "no example password file in docs/interactive.md";
  std::string path = write_file("pass", example);
  struct Case {
    const char* host;
    const char* user;
    const char* password;  // nullptr: no line matches
  };
  // These cases depend on the documented lines: "DBHost" finds the dbhost line only because hosts
  // match ignoring case, and "localhost" finds nothing because only an empty host stands for
  // 127.0.0.1.
  const Case cases[] = {
      {"dbhost", "admin", "s3cret#7"},
      {"DBHost", "admin", "s3cret#7"},
      {"elsewhere", "report", "r3port:pw"},
      {"dbhost", "report", "r3port:pw"},
      {"", "admin", "local-pw"},
      {"127.0.0.1", "admin", "local-pw"},
      {"localhost", "admin", nullptr},
      {"dbhost", "nobody", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "host " << c.host << " user " << c.user);
    EXPECT_EQ(look_up(path, c.host, c.user), c.password != nullptr);
    EXPECT_EQ(std::string(password_.data(), password_.size()),
              c.password != nullptr ? c.password : "");
    EXPECT_TRUE(warnings_.empty());
  }
}

TEST_F(PasswordFileTest, LongFileIsReadToTheEnd) {
  std::string content;
  // Each line is 15 to 18 bytes, so the 2000 lines come to more than 30,000 bytes, and the file
  // needs many 4096-byte reads; the 5000-byte password at the end spans at least one read
  // boundary.
  for (int i = 0; i < 2000; ++i) content += "host" + std::to_string(i) + ":alice:pw\n";
  content += "db1:alice:" + std::string(5000, 'x') + "\n";
  EXPECT_TRUE(look_up(write_file("pass", content), "db1", "alice"));
  // A size of exactly 5000 shows that no chunk was lost or repeated between reads.
  EXPECT_EQ(password_.size(), 5000u);
}

TEST_F(PasswordFileTest, UnsafeOrUnreadableFilesAreRefusedWithOneWarning) {
  enum class Kind { kFile, kDirectory, kFifo, kMissing, kBelowAFile };
  struct Case {
    Kind kind;
    mode_t mode;
    const char* warning;  // after "password file <path> "; nullptr: the file is used
  };
  const char* kShared = "ignored: it is readable or writable by group or others";
  const char* kNotMine = "ignored: it is not a regular file owned by you";
  // Only the 077 bits are checked, so 0400 and 0700 are accepted, while 0640, 0620, 0604 and 0601
  // each set a single group or other bit and are refused.
  const Case cases[] = {
      {Kind::kFile, 0600, nullptr},
      {Kind::kFile, 0400, nullptr},
      {Kind::kFile, 0700, nullptr},
      {Kind::kFile, 0644, kShared},
      {Kind::kFile, 0640, kShared},
      {Kind::kFile, 0620, kShared},
      {Kind::kFile, 0604, kShared},
      {Kind::kFile, 0601, kShared},
      {Kind::kDirectory, 0700, kNotMine},
      {Kind::kFifo, 0600, kNotMine},  // and the open does not wait for a writer
      {Kind::kMissing, 0600, ""},
      {Kind::kBelowAFile, 0600, "cannot be read: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "kind " << static_cast<int>(c.kind) << " mode 0" << std::oct << c.mode);
    // mkdir and mkfifo fail when the name already exists, so whatever the previous case left must
    // go first.
    std::filesystem::remove_all(dir_ + "/pass");
    std::string path = dir_ + "/pass";
    switch (c.kind) {
      case Kind::kFile:
        write_file("pass", "*:*:secret\n", c.mode);
        break;
      case Kind::kDirectory:
        ASSERT_EQ(::mkdir(path.c_str(), c.mode), 0);
        break;
      case Kind::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), c.mode), 0);
        break;
      case Kind::kMissing:
        break;
      case Kind::kBelowAFile:
        // Opening a path below a regular file fails with ENOTDIR rather than ENOENT, so this case
        // warns instead of staying silent the way a missing file does.
        path = write_file("pass", "*:*:secret\n") + "/inner";
        break;
    }
    // A warning of nullptr means the file is used; an empty warning means a missing file, which is
    // refused without any warning.
    bool used = c.warning == nullptr;
    EXPECT_EQ(look_up(path, "db1", "alice"), used);
    EXPECT_EQ(std::string(password_.data(), password_.size()), used ? "secret" : "");
    if (used || *c.warning == '\0') {
      EXPECT_TRUE(warnings_.empty());
    } else {
      // Exactly one warning is expected, and its text is built from the path the lookup was given.
      EXPECT_EQ(warnings_, std::vector<std::string>{"password file " + path + " " + c.warning});
    }
  }
}

// Sets or unsets environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  // An unset variable is saved as nullopt and an empty one as an empty string, so the destructor
  // can restore both states exactly.
  explicit EnvironmentGuard(std::vector<std::string> names) {
    for (std::string& name : names) {
      const char* value = std::getenv(name.c_str());
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  // Restoring in the destructor runs even when an ASSERT ends the test early, so later tests see
  // the original environment.
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PasswordFilePathTest, TshPassfileElseHomeElseThePasswordDatabase) {
  EnvironmentGuard guard({"TSH_PASSFILE", "HOME"});
  // This mirrors the fallback of password_file_path: the database home with a '/' appended, or an
  // empty expected path when there is no entry.
  const passwd* entry = ::getpwuid(::geteuid());
  std::string database_home = entry != nullptr ? entry->pw_dir : "";
  if (!database_home.empty() && database_home.back() != '/') database_home += '/';
  struct Case {
    std::optional<std::string> passfile;
    std::optional<std::string> home;
    std::string expected;
  };
  // An empty TSH_PASSFILE falls through to HOME, and an empty HOME falls through to the database,
  // just as an unset one does.
  const Case cases[] = {
      {"/etc/batch/pw", "/home/alice", "/etc/batch/pw"},
      {"relative/pw", std::nullopt, "relative/pw"},
      {"", "/home/alice", "/home/alice/.tshpass"},
      {std::nullopt, "/home/alice", "/home/alice/.tshpass"},
      {std::nullopt, "/home/alice/", "/home/alice/.tshpass"},
      {std::nullopt, "/", "/.tshpass"},
      {std::nullopt, "", database_home.empty() ? "" : database_home + ".tshpass"},
      {std::nullopt, std::nullopt, database_home.empty() ? "" : database_home + ".tshpass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "TSH_PASSFILE " << c.passfile.value_or("(unset)")
                                      << " HOME " << c.home.value_or("(unset)"));
    // Both variables are set or unset in every case, so no value carries over from the case
    // before.
    EnvironmentGuard::set("TSH_PASSFILE", c.passfile);
    EnvironmentGuard::set("HOME", c.home);
    EXPECT_EQ(password_file_path(), c.expected);
  }
}

}  // namespace
}  // namespace tsh
