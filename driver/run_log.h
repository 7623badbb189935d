// The run log (TSH_RUN_LOG): one JSON object per statement, one per line, for schedulers
// and monitoring. Each record goes out whole in one write to a file opened for appending,
// as soon as its statement ends, so that several jobs may share the file, `tail -f`
// follows a job live, and a job killed midway leaves only whole records.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/output.h"
#include "server/json_text.h"

namespace tsh {

// What the run log says of one statement.
struct StatementRecord {
  std::chrono::system_clock::time_point start;  // when it began
  std::string_view where;                       // "SCRIPT:LINE", "-:LINE" or "command line"
  std::string_view kind;                        // "server statement", "login", ...
  std::string_view text;                        // as echoed, passwords masked
  double seconds = 0;                           // how long it took
  std::int32_t status = 0;                      // the server's, or the failure's
  bool failure = false;
  std::uint64_t rows = 0;                            // result rows printed
  std::map<std::int32_t, std::uint64_t> messages;    // messages received, by level
  std::optional<std::int32_t> first_error_number;    // first message of level 2 or above
  std::string first_error_text;
};

// The last record: how the run ended.
struct EndRecord {
  std::chrono::system_clock::time_point end;
  int exit_status = 0;
  int signal = 0;  // SIGTERM or SIGHUP that ended the run, or 0
  std::uint64_t statements = 0;
  std::uint64_t failures = 0;
};

// Longest statement text in a record; a longer one is cut (at a character boundary) and
// flagged.
inline constexpr std::size_t kRunLogTextMax = 4096;

class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens `path` for appending (created with mode 0600). When it cannot be opened, one
  // warning line on `out`; the job goes on without a run log.
  void open_file(const std::string& path, OutputChannel& out, JsonText json);
  bool open() const { return fd_ >= 0; }
  void close();

  void write(const StatementRecord& record);
  void write(const EndRecord& record);

 private:
  void write_line(std::string& line);

  int fd_ = -1;
  std::string path_;
  OutputChannel* out_ = nullptr;  // where the one warning goes
  JsonText json_;
  int pid_ = 0;
};

// "2026-12-13T11:04:05.123Z": UTC, milliseconds.
std::string iso8601_utc(std::chrono::system_clock::time_point when);

}  // namespace tsh
