// Finds the world file.
#include "platform/sim/world_source.h"

#include <sys/stat.h>

#include <string>

namespace qubsim {

const char* const kDefaultWorldText = R"({
  "servers": [{
    "hosts": ["localhost", "127.0.0.1", "::1"],
    "release": "6.5.5",
    "users": [{"name": "admin", "password": "password"}]
  }]
})";

namespace {

// Null and empty both count as unset, so an empty variable falls through to the next source.
bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

WorldLoad load_world(const char* servers_variable, const char* kelvapath_variable) {
  if (is_set(servers_variable)) return load_world_file(servers_variable);
  if (is_set(kelvapath_variable)) {
    std::string path = std::string(kelvapath_variable) + "/servers.json";
    struct stat info {};
    // Only existence is checked here. A servers.json that exists but fails to load returns its own
    // fault instead of the built-in world.
    if (::stat(path.c_str(), &info) == 0) return load_world_file(path);
  }
  return load_world_text(kDefaultWorldText, "built-in world");
}

}  // namespace qubsim
