// Failures of a batch job, the exit status they make, and the timing line.
#include "driver/batch_job.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace tsh {
namespace {

// The variable's value, or null when unset or empty.
const char* variable(const char* name) {
  // An empty value counts as unset, so TSH_ON_ERROR= behaves exactly like no variable.
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The exit status a failure makes under stop and report.
int failure_exit_status(const Failure& failure) {
  // Only server statuses 2 to 255 pass through as exit statuses; any other, such as 256 or -1,
  // becomes 255, since a process exit status holds one byte and 0 and 1 already mean success and
  // lost output.
  switch (failure.kind) {
    case FailureKind::Server:
      return failure.status >= 2 && failure.status <= 255 ? failure.status : 255;
    case FailureKind::Shell:
      return kShellFailureStatus;
    case FailureKind::LostOutput:
      return kExitFailure;
  }
  // Reached only if `kind` holds a value that none of the cases name.
  return kShellFailureStatus;
}

}  // namespace

// Each unknown value is reported in one error line and leaves that field at its default, so a
// misspelt TSH_ON_ERROR=Stop runs as continue.
JobOptions job_options_from_environment(OutputChannel& out) {
  JobOptions options;
  if (const char* on_error = variable("TSH_ON_ERROR")) {
    if (std::strcmp(on_error, "stop") == 0) {
      options.on_error = OnError::Stop;
    } else if (std::strcmp(on_error, "report") == 0) {
      options.on_error = OnError::Report;
    } else if (std::strcmp(on_error, "continue") != 0) {
      out.error_line(strprintf("TSH_ON_ERROR=%s is not stop, report or continue; the job "
                               "continues after a failure",
                               on_error));
    }
  }
  if (const char* timing = variable("TSH_TIMING")) {
    if (std::strcmp(timing, "1") == 0) {
      options.timing = true;
    } else if (std::strcmp(timing, "0") != 0) {
      out.error_line(strprintf("TSH_TIMING=%s is not 1 or 0; statements are not timed", timing));
    }
  }
  if (const char* run_log = variable("TSH_RUN_LOG")) options.run_log = run_log;
  return options;
}

int job_exit_status(OnError on_error, std::int32_t last_status,
                    std::optional<std::int32_t> exit_statement_status,
                    const std::optional<Failure>& first_failure, bool output_lost) {
  // Only the low byte survives as a process status: 256 gives 0 and -1 gives 255.
  int status = last_status & 0xFF;
  if (on_error != OnError::Continue && first_failure) {
    // An exit statement with a nonzero status wins over a recorded failure. Exit 7 after a shell
    // failure ends with 7, while exit 0 after a server status 2 still ends with 2.
    bool exit_overrides = exit_statement_status && *exit_statement_status != 0;
    if (!exit_overrides) status = failure_exit_status(*first_failure);
  }
  // Lost output only turns success into 1; a nonzero status from a failure or an exit statement is
  // kept.
  if (status == kExitSuccess && output_lost) status = kExitFailure;
  return status;
}

void BatchJob::start(JobOptions options, bool person_at_terminal, OutputChannel& out,
                     JsonText json) {
  options_ = std::move(options);
  person_at_terminal_ = person_at_terminal;
  if (!options_.run_log.empty()) run_log_.open_file(options_.run_log, out, json);
  // Snapshots of the channel's counters, so spool failures and lost output from before the job
  // started are not charged to its first statement.
  spool_failures_seen_ = out.spool_failures();
  output_lost_seen_ = out.standard_output_lost();
}

void BatchJob::reset() {
  options_ = JobOptions{};
  person_at_terminal_ = false;
  run_log_.close();
  pending_.reset();
  first_failure_.reset();
  failures_ = statements_ = 0;
  spool_failures_seen_ = 0;
  output_lost_seen_ = false;
  exit_statement_status_.reset();
  stopped_ = false;
}

std::optional<Failure> BatchJob::take_failure(const OutputChannel& out) {
  // A changed count means a spool write failed during this statement. statement_failed keeps only
  // the first failure noted, so a server failure noted earlier takes precedence.
  if (out.spool_failures() != spool_failures_seen_) {
    spool_failures_seen_ = out.spool_failures();
    statement_failed(FailureKind::Shell, kShellFailureStatus);
  }
  // Lost output is charged once per run, to the first statement that ends after it happened.
  if (out.standard_output_lost() && !output_lost_seen_) {
    output_lost_seen_ = true;
    statement_failed(FailureKind::LostOutput, kExitFailure);
  }
  std::optional<Failure> failure = std::move(pending_);
  // Moving out of an optional leaves it engaged, so the reset is what lets the next statement
  // start without a failure.
  pending_.reset();
  return failure;
}

bool BatchJob::finish_statement(const JobStatement& statement, std::int32_t status,
                                const StatementTally& tally, OutputChannel& out) {
  ++statements_;
  std::optional<Failure> failure = take_failure(out);
  if (run_log_.open()) {
    StatementRecord record;
    record.start = statement.started_at;
    record.where = statement.where;
    record.kind = statement.kind;
    record.text = statement.text;
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - statement.started).count();
    record.status = failure ? failure->status : status;
    record.failure = failure.has_value();
    record.rows = tally.rows;
    record.messages = tally.messages;
    record.first_error_number = tally.first_error_number;
    record.first_error_text = tally.first_error_text;
    run_log_.write(record);
  }
  if (!failure) return false;
  failure->where = statement.where;
  ++failures_;
  if (!first_failure_) first_failure_ = failure;
  // Only stop, with no person at a terminal, ends the job; continue and report, or an interactive
  // session, go on after counting the failure.
  if (options_.on_error != OnError::Stop || person_at_terminal_) return false;
  stopped_ = true;
  out.say(error_text(text::kStoppedAtFailure, failure->where.c_str(), failure->status) + "\n");
  return true;
}

void BatchJob::finish_input(OutputChannel& out) {
  std::optional<Failure> failure = take_failure(out);
  if (!failure) return;
  failure->where = kEndOfInput;
  ++failures_;
  if (!first_failure_) first_failure_ = failure;
  if (options_.on_error == OnError::Stop && !person_at_terminal_) {
    // After a prompt the cursor is mid-line, so a line feed first puts the stop line on a line of
    // its own.
    if (out.line_open()) out.say("\n");
    out.say(error_text(text::kStoppedAtFailure, failure->where.c_str(), failure->status) + "\n");
  }
}

void BatchJob::write_end(int exit_status, int signal) {
  EndRecord record;
  record.end = std::chrono::system_clock::now();
  record.exit_status = exit_status;
  record.signal = signal;
  record.statements = statements_;
  record.failures = failures_;
  run_log_.write(record);
}

void BatchJob::print_report(OutputChannel& out) const {
  if (options_.on_error != OnError::Report || !first_failure_) return;
  if (out.line_open()) out.say("\n");  // after a prompt: the line is a line of its own
  out.say(error_text(text::kFailuresReported, failures_, first_failure_->where.c_str(),
                     first_failure_->status) +
          "\n");
}

int BatchJob::exit_status(std::int32_t last_status, bool output_lost) const {
  return job_exit_status(options_.on_error, last_status, exit_statement_status_, first_failure_,
                         output_lost);
}

std::string elapsed_line(std::chrono::steady_clock::duration elapsed) {
  // Three decimals, rounded by printf: 12 ms prints as 0.012.
  double seconds = std::chrono::duration<double>(elapsed).count();
  return strprintf("      Elapsed: %.3f s\n", seconds);
}

}  // namespace tsh
