// Finds, reads and checks the world file.
#include "platform/sim/world_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/sim/json_tree.h"
#include "platform/sim/world_validator.h"

namespace qubsim {

const char* const kDefaultWorldText = R"({
  "servers": [{
    "hosts": ["localhost", "127.0.0.1", "::1"],
    "release": "6.5.5",
    "users": [{"name": "admin", "password": "password"}]
  }]
})";

namespace {

// A file descriptor closed when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string cannot(const std::string& path, const char* what, int error) {
  return path + ": " + what + ": " + std::strerror(error);
}

// The file a block at a time; a read error ends the text and is kept.
class FileSource final : public JsonSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::string_view next_block() override {
    for (;;) {
      ssize_t got = ::read(fd_, block_, sizeof block_);
      if (got >= 0) return std::string_view(block_, static_cast<std::size_t>(got));
      if (errno != EINTR) {
        error_ = errno;
        return {};
      }
    }
  }
  int error() const { return error_; }  // errno of a failed read, or 0

 private:
  int fd_;
  int error_ = 0;
  char block_[65536];
};

// Parses the text of `source` and builds the world from it.
WorldLoad load_world_from(JsonSource& source, std::string_view name) {
  WorldLoad load;
  WorldLists lists;
  JsonParse parse = parse_json(source, &lists);
  if (!parse.root) {
    load.fault = std::string(name) + ":" + std::to_string(parse.line) + ":" +
                 std::to_string(parse.column) + ": " + parse.error;
    return load;
  }
  WorldBuild build = build_world(*parse.root, &lists);
  if (!build.world) {
    load.fault =
        std::string(name) + ":" + std::to_string(build.fault.line) + ": " + build.fault.text;
    return load;
  }
  load.world = std::move(build.world);
  return load;
}

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

WorldLoad load_world_text(std::string_view text, std::string_view name) {
  JsonTextSource source(text);
  return load_world_from(source, name);
}

// The file is read a block at a time as it is parsed, never held whole.
WorldLoad load_world_file(const std::string& path) {
  OpenFile file(path);
  if (file.fd() < 0) return WorldLoad{std::nullopt, cannot(path, "cannot open", errno)};
  struct stat info {};
  if (::fstat(file.fd(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return WorldLoad{std::nullopt, cannot(path, "cannot open", EISDIR)};
  }
  FileSource source(file.fd());
  WorldLoad load = load_world_from(source, path);
  if (source.error() != 0)
    return WorldLoad{std::nullopt, cannot(path, "cannot read", source.error())};
  return load;
}

WorldLoad load_world(const char* servers_variable, const char* kelvapath_variable) {
  if (is_set(servers_variable)) return load_world_file(servers_variable);
  if (is_set(kelvapath_variable)) {
    std::string path = std::string(kelvapath_variable) + "/servers.json";
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return load_world_file(path);
  }
  return load_world_text(kDefaultWorldText, "built-in world");
}

}  // namespace qubsim
