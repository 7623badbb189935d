// Reads and checks the world file.
#include "world/world_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "world/json_tree.h"
#include "world/world_validator.h"

namespace qubsim {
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

}  // namespace qubsim
