// The help page, copied byte for byte (a NUL byte in the file is copied too).
#include "driver/help_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/output.h"
#include "driver/file_descriptor.h"
#include "platform/console/termination.h"

namespace tsh {

void show_help_page(const std::string& installation_root, OutputChannel& out) {
  std::string path = installation_root + "/bin/tsh.man";
  // A FIFO in its place is a wait that SIGTERM and SIGHUP end, as every open is.
  FileDescriptor file(open_unless_terminated(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    out.say("\n" + error_text(text::kNoHelp) + "\n\n");
    out.flush();
    std::exit(kExitFailure);
  }
  char piece[8192];
  for (;;) {
    ssize_t got = ::read(file.get(), piece, sizeof piece);
    if (got > 0) {
      out.data(std::string_view(piece, static_cast<std::size_t>(got)));
    } else if (got < 0 && errno == EINTR) {
      end_if_termination_requested();  // a FIFO whose writer sends nothing
    } else {
      break;
    }
  }
  out.flush();
}

}  // namespace tsh
