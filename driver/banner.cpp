// The version banner.
#include "driver/banner.h"

#include "base/output.h"

namespace tsh {
namespace {
constexpr const char* kMaker = "Quillmere";
constexpr int kRelease[3] = {6, 5, 5};
constexpr const char* kBuildLabel = "ZQUB6553B001";
constexpr const char* kRightsNotice = " (C) Copyright Quillmere Systems 2026. All rights reserved.\n";
}  // namespace

std::string version_banner() {
  // The format opens with a line feed and adds one more after the rights notice, which ends in its
  // own, so the banner is framed by empty lines.
  return strprintf("\n %s Qubeon TavL Shell - Release %d.%d.%d (%s)\n%s\n", kMaker, kRelease[0],
                   kRelease[1], kRelease[2], kBuildLabel, kRightsNotice);
}

}  // namespace tsh
