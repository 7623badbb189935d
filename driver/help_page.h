// The help page: the manual page file of the installation, copied to standard output.
#pragma once

#include <string>

namespace tsh {

// Copies <root>/bin/tsh.man to standard output unchanged. When the file cannot be
// read, prints the "Can't find help" line and ends the process with status 1.
void show_help_page(const std::string& installation_root);

}  // namespace tsh
