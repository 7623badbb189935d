// A file descriptor owned by one object and closed when it goes out of scope, whichever
// way the code that opened it ends.
#pragma once

#include <unistd.h>

#include <utility>

namespace tsh {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // The descriptor, or -1 when opening failed or it was closed or released.
  int get() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now; false (errno set) when closing reports an error, as a failed write may.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;  // -1 once closed or released
};

}  // namespace tsh
