// Reads a world file: the JSON text, parsed a block at a time, checked key by key and
// turned into the world; a fault is turned into one line for standard error.
#ifndef TSH_WORLD_WORLD_READER_H
#define TSH_WORLD_WORLD_READER_H

#include <optional>
#include <string>
#include <string_view>

#include "world/world.h"

namespace qubsim {

// The world, or the line that says why it could not be read.
struct WorldLoad {
  std::optional<World> world;
  std::string fault;  // "FILE:LINE:COLUMN: ...", "FILE:LINE: path: ..." or "FILE: cannot open: ..."
};

// Reads a world from JSON text; name stands for the file in fault lines.
WorldLoad load_world_text(std::string_view text, std::string_view name);

// Reads the world file at path.
WorldLoad load_world_file(const std::string& path);

}  // namespace qubsim

#endif
