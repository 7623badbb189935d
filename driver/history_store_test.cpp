// History store: statements that may carry a password never reach the file, the file
// is private to its owner, a failed save leaves the old file and no temporary file.
#include "driver/history_store.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

namespace tsh {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that NUL bytes and line breaks are compared byte for byte with what
// save() wrote.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The stream is a temporary that is closed at the end of the statement, before chmod sets the
// exact mode; the mode given at creation depends on the umask. An ASSERT here ends only this
// helper, not the calling test.
void write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// lstat reports a symbolic link itself, not its target; masking with 07777 keeps the permission,
// setuid, setgid and sticky bits, so a regular file of mode 0100600 gives 0600.
mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Sets the process umask for one scope.
class ScopedUmask {
 public:
  // umask() returns the previous mask, which the destructor puts back so later tests run with the
  // umask they started with.
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Each case traces the two rules. "  SELECT 1 ;\n" is trimmed to "SELECT 1 ;", fails "select 1",
// then loses its ';' and its trailing blank and matches regardless of case. "pass\nword" folds to
// "pass word", which holds no "password". "alter\nuser u;" fails "alter user*" because patterns
// see the trimmed text, not the folded one.
TEST(HistoryRefusesTest, SecretsAndIgnorePatterns) {
  struct Case {
    std::string text;
    std::vector<std::string> ignore;
    bool refused;
  };
  // The last case is built with an explicit length of 18 so that the NUL stays inside the string;
  // c_text() turns it into a blank, so "*drop*" still sees the end.
  const Case cases[] = {
      {"create user u identified by 'x';", {}, true},
      {"CREATE USER u IDENTIFIED\n  BY 'x';", {}, true},
      {"alter user u Identified \t\r\n by x;", {}, true},
      {"set PassWord = 'x';", {}, true},
      {"select * from passwords;", {}, true},
      {"select pass\nword from t;", {}, false},
      {"select identified_by from t;", {}, false},
      {"select 1;", {}, false},
      {"select 1;", {"select 1"}, true},
      {"  SELECT 1 ;\n", {"select 1"}, true},
      {"select 1;", {"select 1;"}, true},
      {"select 12;", {"select 1"}, false},
      {"select 1; select 2;", {"select 1"}, false},
      {"alter user u;", {"alter user*"}, true},
      {"alter\nuser u;", {"alter user*"}, false},
      {"alter table\n  t;", {"alter*t"}, true},
      {"drop table t;", {"select*", "drop*"}, true},
      // A NUL inside the text does not hide its end from a pattern.
      {std::string("select 1;\0 drop t;", 18), {"*drop*"}, true},
  };
  // The text is streamed into the failure message so that a failing case names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(history_refuses(c.text, c.ignore), c.refused) << c.text;
  }
}

// Each test gets an empty directory and collects the warnings of its stores.
class HistoryFileTest : public ::testing::Test {
 protected:
  // mkdtemp() replaces the six X's in place in the string's buffer, so `pattern` then names the
  // created directory.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "history_store_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Directories that a test made read-only (0500) get 0700 back first, or remove_all could not
  // delete their entries. Symbolic links are skipped so that chmod never reaches a link's target.
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0700);
    }
    fs::remove_all(dir_);
  }

  // The lambda captures the fixture, so a store must not outlive the test that made it. Every
  // store appends to the same warnings_.
  HistoryStore store(const std::string& path, std::size_t max = 1000,
                     std::vector<std::string> ignore = {}) {
    return HistoryStore({path, max, std::move(ignore)},
                        [this](std::string_view line) { warnings_.emplace_back(line); });
  }
  // Names in `directory` that look like a temporary file of save().
  static std::vector<std::string> temporary_files(const std::string& directory) {
    // The ".tmp." infix is the one create_temporary() puts between the history path and the
    // process id.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
      std::string name = entry.path().filename();
      if (name.find(".tmp.") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  std::string dir_;                    // removed after the test
  std::vector<std::string> warnings_;  // every warning of every store
};

// Worked example: "select '\\\\\n';" holds two backslashes and a line break. Each backslash is
// doubled and the break becomes \n, giving four backslashes, then a backslash and n. "select
// 'a\\nb';" is written as a\\nb, so loading it gives back a backslash and n, not a line break.
TEST_F(HistoryFileTest, EntriesWithLineBreaksAndBackslashesSurviveSaveAndLoad) {
  const std::vector<std::string> entries = {
      "select 1;",
      "select\n  2\n;",
      "select 'a\\b';",
      "select 'a\\nb';",  // a backslash then n, not a line break
      "select '\\\\\n';",
      "select 'ends with \\",
  };
  std::string path = dir_ + "/history";
  HistoryStore first = store(path);
  for (const std::string& entry : entries) first.add(entry);
  first.save();
  EXPECT_EQ(read_file(path),
            "select 1;\n"
            "select\\n  2\\n;\n"
            "select 'a\\\\b';\n"
            "select 'a\\\\nb';\n"
            "select '\\\\\\\\\\n';\n"
            "select 'ends with \\\\\n");
  HistoryStore second = store(path);
  second.load();
  EXPECT_EQ(second.entries(), entries);
  EXPECT_TRUE(warnings_.empty());
}

// Each case writes the file afresh with mode 0600, so load() accepts it and emits no warning.
TEST_F(HistoryFileTest, LoadReadsOneEntryPerLineAndKeepsTheLast) {
  struct Case {
    const char* file;
    std::size_t max;
    std::vector<std::string> entries;
  };
  // A lone final backslash is kept because unescape_line() treats the missing next byte as '\0'.
  // Blank lines give empty lines, which take_line skips. With max 0, nothing is stored.
  const Case cases[] = {
      {"a\\tb;\nc\\\\d;\n", 1000, {"a\\tb;", "c\\d;"}},  // only \n and \\ are undone
      {"a;\n\n\nb;", 1000, {"a;", "b;"}},                // blank lines; no final line break
      {"x\\", 1000, {"x\\"}},                            // a lone final backslash stays
      {"1;\n2;\n3;\n4;\n", 2, {"3;", "4;"}},
      {"1;\n2;\n", 0, {}},
  };
  std::string path = dir_ + "/history";
  for (const Case& c : cases) {
    write_file(path, c.file, 0600);
    HistoryStore history = store(path, c.max);
    history.load();
    EXPECT_EQ(history.entries(), c.entries) << c.file;
  }
  EXPECT_TRUE(warnings_.empty());
  // A missing file (ENOENT) gives an empty history and no warning.
  HistoryStore missing = store(dir_ + "/none");
  missing.load();
  EXPECT_TRUE(missing.entries().empty());
  EXPECT_TRUE(warnings_.empty());
}

// Trace with max 3: the load gives 1;,2;,3;. The first "4;" drops 1;, the repeat of the last entry
// is skipped, "" and the password text are refused, and "select 1;" matches the ignore pattern
// after its ';' is removed. "5;" drops 2;. The final "4;" is kept because the last entry is then
// "5;".
TEST_F(HistoryFileTest, AddDropsTheOldestRepeatsAndRefusedTexts) {
  std::string path = dir_ + "/history";
  write_file(path, "1;\n2;\n3;\n", 0600);
  HistoryStore history = store(path, 3, {"select 1"});
  history.load();
  for (const char* entry : {"4;", "4;", "", "set password = 'x';", "select 1;", "5;", "4;"}) {
    history.add(entry);
  }
  EXPECT_EQ(history.entries(), (std::vector<std::string>{"4;", "5;", "4;"}));
  history.save();
  EXPECT_EQ(read_file(path), "4;\n5;\n4;\n");
  EXPECT_TRUE(warnings_.empty());
}

// With max 0, add() stores nothing and save() returns before make_directories(), so the kept file
// stays as it was and "new" is never created.
TEST_F(HistoryFileTest, NoEntryAllowedWritesNothing) {
  std::string kept = dir_ + "/kept";
  write_file(kept, "1;\n", 0600);
  for (const std::string& path : {kept, dir_ + "/new/history"}) {
    HistoryStore history = store(path, 0);
    history.load();
    history.add("2;");
    EXPECT_TRUE(history.entries().empty());
    history.save();
  }
  EXPECT_EQ(read_file(kept), "1;\n");
  EXPECT_FALSE(fs::exists(dir_ + "/new"));
  EXPECT_TRUE(warnings_.empty());
}

// Under umask 0277, mkdir(0700) alone would give 0500 and a file opened with 0600 would get 0400.
// The chmod and fchmod calls restore 0700 and 0600, so the second save can still write into the
// directory.
TEST_F(HistoryFileTest, SaveMakesAPrivateFileInPrivateDirectoriesWhateverTheUmask) {
  for (mode_t mask : {022, 0, 077, 0277}) {
    ScopedUmask umask(mask);
    std::string top = dir_ + "/state" + std::to_string(mask);
    std::string path = top + "/tsh/history";
    HistoryStore history = store(path);
    history.add("select 1;");
    history.save();
    EXPECT_EQ(mode_of(top), 0700u) << mask;
    EXPECT_EQ(mode_of(top + "/tsh"), 0700u) << mask;
    EXPECT_EQ(mode_of(path), 0600u) << mask;
    EXPECT_EQ(read_file(path), "select 1;\n") << mask;
    history.add("select 2;");
    history.save();  // replaces the file, still private
    EXPECT_EQ(mode_of(path), 0600u) << mask;
    EXPECT_EQ(read_file(path), "select 1;\nselect 2;\n") << mask;
    EXPECT_TRUE(temporary_files(top + "/tsh").empty()) << mask;
  }
  EXPECT_TRUE(warnings_.empty());
}

// 0610 and 0601 test the group and other bits of the 077 check one at a time. The FIFO can be
// opened without waiting because load() uses O_NONBLOCK. The symlink fails O_NOFOLLOW with ELOOP,
// and lstat confirms it is a link.
TEST_F(HistoryFileTest, UnsafeFileIsRefusedAtLoadAndLeftAsItWas) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* reason;
  };
  const char* loose = "ignored: it is readable by group or others; chmod 600 it";
  const char* not_regular = "ignored: it is not a regular file";
  const Case cases[] = {
      {"0644", [](const std::string& p) { write_file(p, "old;\n", 0644); }, loose},
      {"0610", [](const std::string& p) { write_file(p, "old;\n", 0610); }, loose},
      {"0601", [](const std::string& p) { write_file(p, "old;\n", 0601); }, loose},
      {"directory", [](const std::string& p) { fs::create_directory(p); }, not_regular},
      {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, not_regular},
      {"symlink",
       [](const std::string& p) {
         write_file(p + ".target", "old;\n", 0600);
         fs::create_symlink(p + ".target", p);
       },
       not_regular},
  };
  for (const Case& c : cases) {
    std::string path = dir_ + "/" + c.name;
    c.make(path);
    // symlink_status records the link itself, so the test sees whether save() replaced the link
    // with a plain file.
    fs::file_status before = fs::symlink_status(path);
    std::string old_text = fs::is_regular_file(before) ? read_file(path) : "";
    warnings_.clear();
    HistoryStore history = store(path);
    history.load();
    EXPECT_TRUE(history.entries().empty()) << c.name;
    history.add("select 1;");
    history.save();
    // Exactly one warning, the one from load(): save() returns early for a refused file, so it
    // neither writes nor warns.
    EXPECT_EQ(warnings_, std::vector<std::string>{"history file " + path + " " + c.reason})
        << c.name;
    fs::file_status after = fs::symlink_status(path);
    EXPECT_EQ(after.type(), before.type()) << c.name;
    EXPECT_EQ(after.permissions(), before.permissions()) << c.name;
    if (fs::is_regular_file(after)) {
      EXPECT_EQ(read_file(path), old_text) << c.name;
    }
    EXPECT_TRUE(temporary_files(dir_).empty()) << c.name;
  }
  EXPECT_EQ(read_file(dir_ + "/symlink.target"), "old;\n");
}

// "parent is a file" fails in make_directories(), because stat on a path under a regular file
// gives ENOTDIR, not ENOENT. "target is a directory" fails only at the rename, after the temporary
// file was written, and replace_file() then unlinks it.
TEST_F(HistoryFileTest, FailedSaveWarnsKeepsTheOldFileAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string directory;  // where save() works
    std::string path;
    std::string old_text;  // the file's text before and after; empty: no such file
  };
  write_file(dir_ + "/file", "", 0600);
  fs::create_directories(dir_ + "/full/history/entry");
  fs::create_directory(dir_ + "/readonly");
  write_file(dir_ + "/readonly/history", "old;\n", 0600);
  ::chmod((dir_ + "/readonly").c_str(), 0500);
  std::vector<Case> cases = {
      {"parent is a file", dir_, dir_ + "/file/tsh/history", ""},
      // Renaming the written temporary file over a directory fails.
      {"target is a directory", dir_ + "/full", dir_ + "/full/history", ""},
  };
  // The superuser writes into a read-only directory regardless.
  if (::geteuid() != 0) {
    cases.push_back({"read-only directory", dir_ + "/readonly", dir_ + "/readonly/history",
                     "old;\n"});
  }
  for (const Case& c : cases) {
    warnings_.clear();
    HistoryStore history = store(c.path);  // not loaded: load() would refuse a directory
    history.add("select 1;");
    history.save();
    ASSERT_EQ(warnings_.size(), 1u) << c.name;
    std::string prefix = "history file " + c.path + " cannot be written: ";
    // The warning must begin with the prefix and carry some strerror() text after it.
    EXPECT_EQ(warnings_[0].substr(0, prefix.size()), prefix) << c.name;
    EXPECT_GT(warnings_[0].size(), prefix.size()) << c.name;
    EXPECT_TRUE(temporary_files(c.directory).empty()) << c.name;
    if (!c.old_text.empty()) {
      EXPECT_EQ(read_file(c.path), c.old_text) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir_ + "/full/history/entry"));
}

// The stale name takes the first attempt, so O_EXCL fails with EEXIST and the next attempt adds
// ".1". After the rename, only the stale file is left with ".tmp." in its name.
TEST_F(HistoryFileTest, SaveLeavesAStaleTemporaryFileOfAnotherProcessAlone) {
  std::string path = dir_ + "/history";
  std::string stale = path + ".tmp." + std::to_string(::getpid());
  write_file(stale, "someone else's;\n", 0600);
  HistoryStore history = store(path);
  history.add("select 1;");
  history.save();
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(read_file(path), "select 1;\n");
  EXPECT_EQ(read_file(stale), "someone else's;\n");
  EXPECT_EQ(temporary_files(dir_), std::vector<std::string>{fs::path(stale).filename()});
}

// Sets or unsets the variables the settings are read from, restoring them afterwards.
class ScopedEnvironment {
 public:
  // The order of these names is the order of Case::values and of set_all's five entries.
  static constexpr const char* kNames[] = {"TSH_HISTORY", "XDG_STATE_HOME", "HOME",
                                           "TSH_HISTSIZE", "TSH_HISTIGNORE"};
  // Each variable's value is saved, or nullopt when it is unset, so the destructor can restore it
  // or unset it again.
  ScopedEnvironment() {
    for (const char* name : kNames) {
      const char* value = ::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~ScopedEnvironment() {
    for (std::size_t i = 0; i < saved_.size(); ++i) set(kNames[i], saved_[i]);
  }
  // Sets the variables in the order of kNames; nullopt unsets one.
  void set_all(const std::optional<std::string> (&values)[5]) {
    for (std::size_t i = 0; i < 5; ++i) set(kNames[i], values[i]);
  }

 private:
  // The third argument of setenv, 1, overwrites a value that is already set.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST(HistorySettingsTest, FromEnvironment) {
  // The expected fallback path is built from the password database entry of the effective user,
  // the same one home_directory() reads when HOME is unset or empty.
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  const std::string account_state = std::string(user->pw_dir) + "/.local/state/tsh/history";
  const std::nullopt_t unset = std::nullopt;
  const std::string warned_default = " is not a number from 0 to 1000000; 1000 is used";
  struct Case {
    // TSH_HISTORY, XDG_STATE_HOME, HOME, TSH_HISTSIZE, TSH_HISTIGNORE
    std::optional<std::string> values[5];
    std::string path;
    std::size_t max;
    std::vector<std::string> ignore;
    std::vector<std::string> warnings;
  };
  // TSH_HISTORY set to "" gives an empty path, that is, no file. A relative XDG_STATE_HOME
  // ("state") falls back to HOME. "0025" is 25. The 23-digit value is rejected once it passes
  // 1000000, before it can overflow. Empty pieces of ":alter user*::select 1:" are dropped.
  const Case cases[] = {
      {{"", "/s", "/h", unset, unset}, "", 1000, {}, {}},
      {{"/x/hist", "/s", "/h", unset, unset}, "/x/hist", 1000, {}, {}},
      {{unset, "/s", "/h", unset, unset}, "/s/tsh/history", 1000, {}, {}},
      {{unset, "", "/h", unset, unset}, "/h/.local/state/tsh/history", 1000, {}, {}},
      {{unset, "state", "/h", unset, unset}, "/h/.local/state/tsh/history", 1000, {}, {}},
      {{unset, unset, "", unset, unset}, account_state, 1000, {}, {}},
      {{unset, unset, unset, unset, unset}, account_state, 1000, {}, {}},
      {{"/p", unset, unset, "0", unset}, "/p", 0, {}, {}},
      {{"/p", unset, unset, "0025", unset}, "/p", 25, {}, {}},
      {{"/p", unset, unset, "1000000", unset}, "/p", 1000000, {}, {}},
      {{"/p", unset, unset, "1000001", unset}, "/p", 1000, {},
       {"TSH_HISTSIZE=1000001" + warned_default}},
      {{"/p", unset, unset, "99999999999999999999999", unset}, "/p", 1000, {},
       {"TSH_HISTSIZE=99999999999999999999999" + warned_default}},
      {{"/p", unset, unset, "-1", unset}, "/p", 1000, {}, {"TSH_HISTSIZE=-1" + warned_default}},
      {{"/p", unset, unset, " 5", unset}, "/p", 1000, {}, {"TSH_HISTSIZE= 5" + warned_default}},
      {{"/p", unset, unset, "5k", unset}, "/p", 1000, {}, {"TSH_HISTSIZE=5k" + warned_default}},
      {{"/p", unset, unset, "", unset}, "/p", 1000, {}, {"TSH_HISTSIZE=" + warned_default}},
      {{"/p", unset, unset, unset, ":alter user*::select 1:"}, "/p", 1000,
       {"alter user*", "select 1"}, {}},
  };
  ScopedEnvironment environment;
  for (const Case& c : cases) {
    environment.set_all(c.values);
    std::vector<std::string> warnings;
    HistorySettings settings = history_settings_from_environment(
        [&](std::string_view line) { warnings.emplace_back(line); });
    // The label pairs the expected path with the TSH_HISTSIZE value, or "(unset)", so that a
    // failure names its case.
    std::string label = c.path + " / " + c.values[3].value_or("(unset)");
    EXPECT_EQ(settings.path, c.path) << label;
    EXPECT_EQ(settings.max_entries, c.max) << label;
    EXPECT_EQ(settings.ignore, c.ignore) << label;
    EXPECT_EQ(warnings, c.warnings) << label;
  }
}

}  // namespace
}  // namespace tsh
