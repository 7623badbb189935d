// Writes a world file: pretty-printed JSON in the order docs/world-file.md lists the
// keys, every user, column, row and message on a line of its own, keys left out where
// they hold what leaving them out means. What it writes reads back (world_reader.h) as
// the same world. Output goes through a bounded buffer, and rows kept in a file
// (RowsInFile) are copied a block at a time, so that writing a huge table costs little
// memory.
#ifndef TSH_WORLD_WORLD_WRITER_H
#define TSH_WORLD_WORLD_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "world/world.h"

namespace qubsim {

// A row as one line of JSON, without a line end: ["bolt", 12, 2.50, true, null].
struct RowLine {
  std::string text;
  // False when a cell could not be written as it is, which JSON cannot hold: a floating
  // number that is NaN or infinite (written null), or a string that is not UTF-8 (each
  // byte that is not part of a UTF-8 character written as U+FFFD).
  bool faithful = true;
};
RowLine row_line(const Row& row);

// The outcome of writing a world.
struct WorldWrite {
  int error = 0;        // errno of a failed write or read of rows; 0 when all was written
  std::string failure;  // what failed ("write: No space left on device",
                        // "servers[0].statements[2].answers[0].rows: ..."); empty when written
  // Values written otherwise than the model holds them (as row_line says; also NaN in
  // no row and strings that are not UTF-8 elsewhere): how many, and the key paths of the
  // first of them with what was done, such as
  // "servers[0].statements[1].rows[4][2]: not a finite number, written null".
  std::uint64_t unfaithful = 0;
  std::vector<std::string> unfaithful_paths;  // at most kUnfaithfulPathsKept
  bool written() const { return failure.empty(); }
};
inline constexpr std::size_t kUnfaithfulPathsKept = 100;

// Writes the world to the open file `fd` (at its offset, as write does), ending with a
// line end. A user with logins is written with them alone; the unknown statement's
// status and messages alone, and nothing when it is the default one. Rows kept in a file
// are not checked against anything but their count and line ends: rows_in_file lines
// that row_line did not render make a file the reader refuses.
WorldWrite write_world(const World& world, int fd);

}  // namespace qubsim

#endif
