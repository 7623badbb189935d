// Script files read once into memory files, and the line of any offset in them.
#include "check/script_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "driver/file_descriptor.h"

namespace tsh::check {
namespace {

// Everything `fd` delivers up to its end; a read error ends it, as it ends a script in
// the shell.
std::string read_all(int fd) {
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// Writes all of `bytes` to `fd`; false on failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

ScriptSource::ScriptSource(std::string bytes, int memory_fd)
    : bytes_(std::move(bytes)),
      memory_fd_(memory_fd),
      stream_path_("/proc/self/fd/" + std::to_string(memory_fd)) {
  for (std::size_t at = bytes_.find('\n'); at != std::string::npos;
       at = bytes_.find('\n', at + 1)) {
    breaks_.push_back(at);
  }
}

ScriptSource::~ScriptSource() { ::close(memory_fd_); }

std::shared_ptr<const ScriptSource> ScriptSource::from_bytes(std::string bytes) {
  FileDescriptor memory(memfd_create("tsh-check-script", MFD_CLOEXEC));
  if (memory.get() < 0 || !write_all(memory.get(), bytes)) return nullptr;
  return std::shared_ptr<const ScriptSource>(new ScriptSource(std::move(bytes), memory.release()));
}

std::unique_ptr<InputStream> ScriptSource::stream(TextSink& out) const {
  return InputStream::open_file(stream_path_, out);
}

std::int64_t ScriptSource::line_at(std::uint64_t offset) const {
  auto before = std::lower_bound(breaks_.begin(), breaks_.end(), offset);
  return static_cast<std::int64_t>(before - breaks_.begin()) + 1;
}

std::shared_ptr<const ScriptSource> ScriptFiles::open(const std::string& name) {
  // The shell's rule (InputStream::open_file): opened for reading, a directory refused.
  FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return nullptr;
  if (!S_ISREG(info.st_mode)) return ScriptSource::from_bytes(read_all(file.get()));
  Identity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                    info.st_mtim.tv_nsec};
  std::shared_ptr<const ScriptSource>& known = read_[identity];
  if (!known) known = ScriptSource::from_bytes(read_all(file.get()));
  return known;
}

}  // namespace tsh::check
