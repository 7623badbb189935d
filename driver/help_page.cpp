// The help page, copied byte for byte (a NUL byte in the file is copied too).
#include "driver/help_page.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace tsh {

void show_help_page(const std::string& installation_root) {
  std::string path = installation_root + "/bin/tsh.man";
  std::FILE* file = std::fopen(path.c_str(), "r");
  struct stat info {};
  if (file == nullptr || fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fputs("\n      qubtsh error: Can't find help\n\n", stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  char piece[8192];
  std::size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) std::fwrite(piece, 1, got, stdout);
  std::fclose(file);
  std::fflush(stdout);
}

}  // namespace tsh
