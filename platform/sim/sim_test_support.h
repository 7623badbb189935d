// Helpers shared by the simulated server's unit tests: a world installed from JSON
// text, environment variables set for one test, temporary files.
#ifndef TSH_PLATFORM_SIM_SIM_TEST_SUPPORT_H
#define TSH_PLATFORM_SIM_SIM_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/sim/process_state.h"
#include "platform/sim/world_source.h"

namespace qubsim::test {

// Starts the process state over with the world in the JSON text.
inline void use_world(const std::string& text) {
  WorldLoad load = load_world_text(text, "test.json");
  ASSERT_TRUE(load.world.has_value()) << load.fault;
  reset_process(std::move(load.world));
}

// Sets (or, with null, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A temporary directory removed (with the files written into it) at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/qubsim-test-XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~TempDir() {
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Path of a file in the directory (removed at the end).
  std::string file(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }
  // Writes a file in the directory and returns its path.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Reads a whole file.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qubsim::test

#endif
