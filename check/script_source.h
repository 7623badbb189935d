// The scripts the checker reads: each file's bytes, read once (so that a pipe can be
// checked too), the offsets of its line breaks, and input streams over those bytes for
// the shell's own statement reader.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "driver/input_stream.h"

namespace tsh::check {

// One script's bytes and line breaks.
class ScriptSource {
 public:
  // Keeps `bytes` (the whole file) in a memory file that input streams are opened on;
  // null when no memory file can be made.
  static std::shared_ptr<const ScriptSource> from_bytes(std::string bytes);
  ~ScriptSource();
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;

  // A new input stream over the bytes, from the first one, flushing `out` before each
  // read as every input does; null if it cannot be opened.
  std::unique_ptr<InputStream> stream(TextSink& out) const;
  // Line (from 1) of the byte at `offset`: one more than the line breaks before it.
  std::int64_t line_at(std::uint64_t offset) const;

 private:
  ScriptSource(std::string bytes, int memory_fd);

  std::string bytes_;                  // the file as read
  std::vector<std::uint64_t> breaks_;  // offsets of its line feeds, ascending
  int memory_fd_;                      // memory file holding bytes_
  std::string stream_path_;            // /proc path that opens memory_fd_ afresh
};

// Opens scripts by the name a script statement gives, as the shell opens them (relative
// to the current directory, for reading, a directory refused), and keeps each regular
// file read once for later statements that name it again.
class ScriptFiles {
 public:
  // The script named `name`, or null when the shell could not open it.
  std::shared_ptr<const ScriptSource> open(const std::string& name);

 private:
  // A regular file: device, inode, size and modification time.
  using Identity = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>;
  std::map<Identity, std::shared_ptr<const ScriptSource>> read_;  // regular files read
};

}  // namespace tsh::check
