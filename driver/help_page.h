// The help page: the manual page file of the installation, copied to standard output.
#pragma once

#include <string>

#include "base/output.h"

namespace tsh {

// Copies <root>/bin/tsh.man to standard output (as table data of `out`) unchanged. When
// the file cannot be read, prints the "Can't find help" line and ends the process with
// kExitFailure.
void show_help_page(const std::string& installation_root, OutputChannel& out);

}  // namespace tsh
