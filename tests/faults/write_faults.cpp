// Output faults for the fault campaign (tests/faults/fault_campaign.py): preloaded into
// tsh (LD_PRELOAD), it counts the shell's write(2) and pwrite(2) calls per target and makes
// one of them fail. Built into lib/write-faults/ of the build tree, never installed.
//
// A target is told by the descriptor's path (/proc/self/fd/N) against paths the
// environment gives:
//   console    descriptors 1 and 2
//   spool      the absolute paths in TSH_WRITE_FAULT_SPOOL, separated by colons
//   run_log    TSH_RUN_LOG (absolute), as the shell reads it
//   recording  every file in the directory of TSH_RECORD (absolute): the unnamed files of
//              the rows and of the world show there as "DIR/#INODE (deleted)"
//   history    TSH_HISTORY (absolute), and the temporary files beside it (PATH.tmp.PID)
// TSH_WRITE_FAULT_TARGET=T, TSH_WRITE_FAULT_CALL=N and TSH_WRITE_FAULT_KIND=K make write
// number N on target T fail: K is eio, enospc or epipe (the call returns -1 with that
// error, writing nothing; no SIGPIPE is raised, as with the signal ignored) or short (the
// first half is written, at least one byte, and its length returned).
// TSH_WRITE_FAULT_COUNT=FILE writes, at exit, "TARGET COUNT" for every target written, and
// "other COUNT PATH" for every other file. Only tsh itself is counted: a command the shell
// starts inherits the preload and is left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum Target : std::size_t { kConsole, kSpool, kRunLog, kRecording, kHistory, kOther, kTargets };
constexpr const char* kTargetNames[kTargets] = {"console",   "spool",   "run_log",
                                                "recording", "history", "other"};

using WriteFunction = ssize_t (*)(int, const void*, std::size_t);
using PositionedWriteFunction = ssize_t (*)(int, const void*, std::size_t, off_t);

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

class WriteFaults {
 public:
  WriteFaults() {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string_view self(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    active_ = self.size() >= 4 && self.substr(self.size() - 4) == "/tsh";
    std::string spool = environment("TSH_WRITE_FAULT_SPOOL");
    for (std::size_t at = 0; at < spool.size();) {
      std::size_t end = spool.find(':', at);
      if (end == std::string::npos) end = spool.size();
      if (end > at) spool_paths_.push_back(spool.substr(at, end - at));
      at = end + 1;
    }
    run_log_ = environment("TSH_RUN_LOG");
    std::string record = environment("TSH_RECORD");
    if (!record.empty()) recording_directory_ = directory_of(record) + "/";
    history_ = environment("TSH_HISTORY");
    std::string target = environment("TSH_WRITE_FAULT_TARGET");
    for (std::size_t t = 0; t < kTargets; ++t) {
      if (target == kTargetNames[t]) target_ = static_cast<Target>(t);
    }
    std::string call = environment("TSH_WRITE_FAULT_CALL");
    if (!call.empty()) fault_call_ = std::strtol(call.c_str(), nullptr, 10);
    kind_ = environment("TSH_WRITE_FAULT_KIND");
    count_path_ = environment("TSH_WRITE_FAULT_COUNT");
    real_write_ = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    real_pwrite_ = reinterpret_cast<PositionedWriteFunction>(::dlsym(RTLD_NEXT, "pwrite"));
  }

  // Writes the count file, and counts no more.
  void finish() {
    bool counted = active_;
    active_ = false;
    if (!counted || count_path_.empty()) return;
    int fd = ::open(count_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text;
    for (std::size_t t = 0; t < kOther; ++t) {
      if (counts_[t] != 0)
        text += std::string(kTargetNames[t]) + " " + std::to_string(counts_[t]) + "\n";
    }
    for (const auto& [path, count] : others_)
      text += "other " + std::to_string(count) + " " + path + "\n";
    for (std::size_t at = 0; at < text.size();) {
      ssize_t n = real_write_(fd, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  // Writes through `write` unless this is the write to fail.
  template <typename Write>
  ssize_t write(int fd, std::size_t size, Write write) {
    if (!active_ || size == 0) return write(size);
    std::string path;
    Target target = classify(fd, path);
    ++counts_[target];
    if (target == kOther) ++others_[path];
    if (target != target_ || counts_[target] != fault_call_) return write(size);
    if (kind_ == "short") return write(size > 1 ? size / 2 : size);
    errno = kind_ == "enospc" ? ENOSPC : kind_ == "epipe" ? EPIPE : EIO;
    return -1;
  }

  WriteFunction real_write_ = nullptr;
  PositionedWriteFunction real_pwrite_ = nullptr;

 private:
  Target classify(int fd, std::string& path) const {
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO) return kConsole;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buffer[4096];
    ssize_t n = ::readlink(link, buffer, sizeof buffer - 1);
    path.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    for (const std::string& spool : spool_paths_) {
      if (path == spool) return kSpool;
    }
    if (!run_log_.empty() && path == run_log_) return kRunLog;
    if (!recording_directory_.empty() && starts_with(path, recording_directory_)) return kRecording;
    if (!history_.empty() && (path == history_ || starts_with(path, history_ + ".tmp."))) {
      return kHistory;
    }
    return kOther;
  }

  bool active_ = false;
  std::vector<std::string> spool_paths_;
  std::string run_log_;
  std::string recording_directory_;
  std::string history_;
  Target target_ = kTargets;  // none
  long fault_call_ = 0;
  std::string kind_;
  std::string count_path_;
  long counts_[kTargets] = {};
  std::map<std::string, long> others_;
};

WriteFaults& faults() {
  static WriteFaults* state = new WriteFaults;  // lives until the end: writes come late
  return *state;
}

// Writes the count file last, when nothing of the shell's writes any more.
__attribute__((destructor)) void write_count() { faults().finish(); }

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, std::size_t size) {
  WriteFaults& f = faults();
  return f.write(fd, size, [&](std::size_t n) { return f.real_write_(fd, data, n); });
}

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  WriteFaults& f = faults();
  return f.write(fd, size, [&](std::size_t n) { return f.real_pwrite_(fd, data, n, offset); });
}

ssize_t pwrite64(int fd, const void* data, std::size_t size, off64_t offset) {
  return pwrite(fd, data, size, static_cast<off_t>(offset));
}

}  // extern "C"
