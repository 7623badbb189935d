// Finds, reads and checks the world file.
#include "platform/sim/world_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// The whole file, or the fault line.
bool read_file(const std::string& path, std::string& text, std::string& fault) {
  OpenFile file(path);
  if (file.fd() < 0) {
    fault = cannot(path, "cannot open", errno);
    return false;
  }
  struct stat info {};
  if (::fstat(file.fd(), &info) == 0 && S_ISDIR(info.st_mode)) {
    fault = cannot(path, "cannot open", EISDIR);
    return false;
  }
  char block[65536];
  for (;;) {
    ssize_t got = ::read(file.fd(), block, sizeof block);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      fault = cannot(path, "cannot read", errno);
      return false;
    }
    text.append(block, static_cast<std::size_t>(got));
  }
}

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

WorldLoad load_world_text(std::string_view text, std::string_view name) {
  WorldLoad load;
  JsonParse parse = parse_json(text);
  if (!parse.root) {
    load.fault = std::string(name) + ":" + std::to_string(parse.line) + ":" +
                 std::to_string(parse.column) + ": " + parse.error;
    return load;
  }
  WorldBuild build = build_world(*parse.root);
  if (!build.world) {
    load.fault =
        std::string(name) + ":" + std::to_string(build.fault.line) + ": " + build.fault.text;
    return load;
  }
  load.world = std::move(build.world);
  return load;
}

WorldLoad load_world_file(const std::string& path) {
  std::string text, fault;
  if (!read_file(path, text, fault)) return WorldLoad{std::nullopt, fault};
  return load_world_text(text, path);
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
