// The version banner, printed at start-up and by the version statement.
#pragma once

#include <string>

namespace tsh {

// An empty line, the title line with release and build label, the rights notice, an
// empty line.
std::string version_banner();

}  // namespace tsh
