// Binding to shared client libraries: every function looked up in its own library file,
// every file that cannot be loaded and every function missing named in one line, the
// loader's messages without the path, and directories that cannot hold the libraries.
#include "server/dynamic_client_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "server/fake_client_library.h"

namespace tsh {
namespace {

// The file a function belongs in, by its name: Qub core, TavL current, Tavl legacy.
std::size_t owning_file(const std::string& name) {
  if (name.starts_with("Qub")) return 0;
  return name.starts_with("TavL") ? 1 : 2;
}

// Library files that fail to load, and functions missing from the files that load; any
// other function is found, only in the file its name belongs in, at an address of its own.
class FakeSymbolSource final : public SymbolSource {
 public:
  FakeSymbolSource(std::map<std::size_t, std::string> unloadable, std::set<std::string> missing)
      : unloadable_(std::move(unloadable)), missing_(std::move(missing)) {}

  std::string load(std::size_t file) override {
    auto it = unloadable_.find(file);
    return it == unloadable_.end() ? std::string() : it->second;
  }
  void* find(std::size_t file, const char* function) override {
    if (unloadable_.count(file) != 0) ADD_FAILURE() << function << " looked up in an unloaded file";
    if (missing_.count(function) != 0 || owning_file(function) != file) return nullptr;
    return address_of(function);
  }
  void* address_of(const std::string& function) { return &addresses_[function]; }

 private:
  std::map<std::size_t, std::string> unloadable_;
  std::set<std::string> missing_;
  std::map<std::string, char> addresses_;
};

TEST(CollectClientFunctionsTest, NamesEveryUnloadableFileAndMissingFunctionInOneLine) {
  const char* kNoFile = "cannot open shared object file: No such file or directory";
  struct {
    std::map<std::size_t, std::string> unloadable;
    std::set<std::string> missing;
    std::string expected;
  } cases[] = {
      {{}, {}, ""},
      {{}, {"TavLExec"}, "missing function TavLExec"},
      // In the gateway's order, across libraries.
      {{}, {"TavlStop", "QubFree", "TavLExec"}, "missing functions QubFree, TavLExec, TavlStop"},
      {{{1, kNoFile}}, {}, std::string("cannot load libqubtavl.so: ") + kNoFile},
      // A file that cannot be loaded hides its own functions, not those of the others.
      {{{0, "invalid ELF header"}, {2, "file too short"}},
       {"TavLTerm", "TavlExec", "QubInit"},
       "cannot load libqubapi.so: invalid ELF header; cannot load libtavl.so: file too short; "
       "missing function TavLTerm"},
  };
  for (const auto& c : cases) {
    FakeSymbolSource source(c.unloadable, c.missing);
    std::vector<void*> addresses(client_functions().size());
    EXPECT_EQ(collect_client_functions(source, addresses), c.expected);
    if (!c.expected.empty()) continue;
    for (std::size_t slot = 0; slot < addresses.size(); ++slot) {
      EXPECT_EQ(addresses[slot], source.address_of(client_functions()[slot].name))
          << client_functions()[slot].name;
    }
  }
}

TEST(LoaderErrorAboutTest, DropsOnlyTheLoadedFilesOwnPath) {
  struct {
    const char* error;
    const char* expected;
  } cases[] = {
      {"/d/libtavl.so: cannot open shared object file: No such file or directory",
       "cannot open shared object file: No such file or directory"},
      {"/d/libtavl.so: undefined symbol: helper", "undefined symbol: helper"},
      // About another file (a dependency): kept whole.
      {"/d/libdep.so: cannot open shared object file",
       "/d/libdep.so: cannot open shared object file"},
      {"/d/libtavl.so.1: invalid ELF header", "/d/libtavl.so.1: invalid ELF header"},
      {"/d/libtavl.so", "/d/libtavl.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(loader_error_about(c.error, "/d/libtavl.so"), c.expected);
}

// A temporary directory with an empty file in it, removed at the end.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    if (::mkdtemp(pattern_) != nullptr) path_ = pattern_;
    std::FILE* file = std::fopen((path_ + "/file").c_str(), "w");
    if (file != nullptr) std::fclose(file);
  }
  ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  char pattern_[32] = "/tmp/tsh-dynlib-XXXXXX";
  std::string path_;
};

TEST(LoadClientLibrariesTest, DirectoryThatCannotHoldTheLibrariesIsRefused) {
  TemporaryDirectory temporary;
  const std::string& dir = temporary.path();
  const std::string no_file = "cannot open shared object file: No such file or directory";
  struct {
    std::string directory;
    std::string problem;
  } cases[] = {
      {dir + "/absent", "No such file or directory"},
      {dir + "/file", "Not a directory"},
      {dir, "cannot load libqubapi.so: " + no_file + "; cannot load libqubtavl.so: " + no_file +
                "; cannot load libtavl.so: " + no_file},
  };
  for (const auto& c : cases) {
    std::string problem;
    fake::RecordingSink out;
    EXPECT_EQ(load_client_libraries(c.directory, out, problem), nullptr) << c.directory;
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
}  // namespace tsh
