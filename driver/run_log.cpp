// The run log's file and its records.
#include "driver/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>

namespace tsh {
namespace {

// Appends a number of seconds with millisecond precision.
void append_seconds(std::string& line, double seconds) {
  // Negative durations are written as 0.000; others are rounded to three decimals, so 1.23456
  // becomes "1.235".
  line += strprintf("%.3f", seconds < 0 ? 0.0 : seconds);
}

// The first `max` bytes of `text`, not cutting a UTF-8 character (the shell's locale may
// be another; then a cut character becomes U+FFFD like any stray byte).
std::string_view cut_text(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // If the byte at `max` is a UTF-8 continuation byte (10xxxxxx), the cut steps back to the lead
  // byte of that character. For "aé" (61 C3 A9) with max 2, text[2] is A9, so end drops to 1 and
  // "a" is kept.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string iso8601_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto since = when.time_since_epoch();
  std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(since).count());
  long millis = static_cast<long>(duration_cast<milliseconds>(since).count() % 1000);
  std::tm parts{};
  // The parts are UTC. tm_year counts from 1900 and tm_mon from 0, which is why the format adds
  // 1900 and 1.
  gmtime_r(&seconds, &parts);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return text;
}

RunLog::~RunLog() { close(); }

void RunLog::close() {
  // Setting fd_ to -1 makes a second close, and the destructor, do nothing; every later write then
  // returns at once.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RunLog::open_file(const std::string& path, OutputChannel& out, JsonText json) {
  out_ = &out;
  path_ = path;
  json_ = json;
  // The pid is taken once, at opening, so that each record names its job when several jobs share
  // one file.
  pid_ = static_cast<int>(::getpid());
  // With O_APPEND each write lands at the current end, so whole lines from different processes do
  // not overwrite one another. O_CLOEXEC keeps the descriptor from being inherited by spawned
  // commands.
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd_ < 0) {
    out.warning(strprintf("TSH_RUN_LOG=%s cannot be opened: %s; the job goes on without a run log",
                          path.c_str(), std::strerror(errno)));
  }
}

// One write of the whole line (a short write is completed); the first failure is told
// once and the run log is closed.
void RunLog::write_line(std::string& line) {
  if (fd_ < 0) return;
  // The line feed is appended before writing, so it goes out in the same write as the record.
  line += '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so EIO is reported for it.
    int error = n < 0 ? errno : EIO;
    ::close(fd_);
    fd_ = -1;
    if (out_ != nullptr) {
      out_->warning(strprintf("TSH_RUN_LOG=%s cannot be written: %s; the job goes on without a run log",
                              path_.c_str(), std::strerror(error)));
    }
    return;
  }
}

void RunLog::write(const StatementRecord& record) {
  if (fd_ < 0) return;
  std::string line = "{\"start\":\"" + iso8601_utc(record.start) + "\"";
  line += strprintf(",\"pid\":%d,\"where\":", pid_);
  json_.append_string(line, record.where);
  line += ",\"kind\":";
  json_.append_string(line, record.kind);
  std::string_view text = cut_text(record.text, kRunLogTextMax);
  line += ",\"text\":";
  json_.append_string(line, text);
  // The flag is true exactly when cut_text dropped bytes.
  line += text.size() < record.text.size() ? ",\"text_cut\":true" : ",\"text_cut\":false";
  line += ",\"seconds\":";
  append_seconds(line, record.seconds);
  line += strprintf(",\"status\":%" PRId32 ",\"failure\":%s,\"rows\":%" PRIu64 ",\"messages\":{",
                    record.status, record.failure ? "true" : "false", record.rows);
  bool first = true;
  // The map is ordered by level, so the keys come out ascending: {0:3, 2:1} gives
  // "messages":{"0":3,"2":1}.
  for (const auto& [level, count] : record.messages) {
    line += strprintf("%s\"%" PRId32 "\":%" PRIu64, first ? "" : ",", level, count);
    first = false;
  }
  line += "},\"first_error\":";
  // Without an error the field is the JSON null, not an empty object.
  if (record.first_error_number) {
    line += strprintf("{\"number\":%" PRId32 ",\"text\":", *record.first_error_number);
    json_.append_string(line, record.first_error_text);
    line += "}";
  } else {
    line += "null";
  }
  line += "}";
  write_line(line);
}

void RunLog::write(const EndRecord& record) {
  if (fd_ < 0) return;
  std::string line = "{\"end\":\"" + iso8601_utc(record.end) + "\"";
  line += strprintf(",\"pid\":%d,\"kind\":\"end\",\"exit_status\":%d,\"signal\":", pid_,
                    record.exit_status);
  // A signal of 0 means the run was not ended by a signal, and it is written as null.
  line += record.signal != 0 ? std::to_string(record.signal) : "null";
  line += strprintf(",\"statements\":%" PRIu64 ",\"failures\":%" PRIu64 "}", record.statements,
                    record.failures);
  write_line(line);
}

}  // namespace tsh
