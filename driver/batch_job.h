// Batch jobs that fail loudly: what counts as a failure, stopping at the first one or
// reporting them all (TSH_ON_ERROR), the time each statement took (TSH_TIMING), and the
// run log for schedulers (TSH_RUN_LOG). With none of the variables set nothing here shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/output.h"
#include "driver/run_log.h"
#include "server/statement_tally.h"

namespace tsh {

// What the shell does after a failure (TSH_ON_ERROR).
enum class OnError {
  Continue,  // unset or "continue": as always, the exit status is the last statement's
  Stop,      // end at the first failure, unless a person at a terminal is typing
  Report,    // run to the end, then end with the first failure's status
};

// The variables, as start-up reads them.
struct JobOptions {
  OnError on_error = OnError::Continue;
  bool timing = false;  // TSH_TIMING=1
  std::string run_log;  // TSH_RUN_LOG: the run log's path; empty: none
};

// Reads TSH_ON_ERROR, TSH_TIMING and TSH_RUN_LOG. A value the shell does not know is one
// error line on `out`, and the shell behaves as without the variable.
JobOptions job_options_from_environment(OutputChannel& out);

// Whose failure it is: the exit status follows from it.
enum class FailureKind {
  Server,      // a server status of 2 or more, or below 0
  Shell,       // the shell's own: not logged in, in error, a login, a file, an escape
  LostOutput,  // standard output could not be written
};

// One failure: where its statement began and its status (the server's, or
// kShellFailureStatus for the shell's own, kExitFailure for lost output).
struct Failure {
  FailureKind kind = FailureKind::Shell;
  std::int32_t status = 0;
  std::string where;
};

// Where a failure after the last statement happened.
inline constexpr const char* kEndOfInput = "end of input";

// The status of a failure of the shell's own under stop and report.
inline constexpr std::int32_t kShellFailureStatus = 3;

// The exit statuses of the shell, one table (the manual page's EXIT STATUS section):
//
//   situation                          | without TSH_ON_ERROR  | stop, report
//   -----------------------------------+-----------------------+-------------------------
//   no failure                         | last status & 0xFF    | last status & 0xFF
//   exit N;                            | N & 0xFF              | N & 0xFF (report: when N
//                                      |                       |   is not 0, over a failure)
//   first failure: server status 2-255 | last status & 0xFF    | that status
//   first failure: other server status | last status & 0xFF    | 255
//   first failure: the shell's own     | last status & 0xFF    | 3
//   output lost                        | 1 (when 0 otherwise)  | 1
//   fatal error, command-line error    | 1                     | 1
//   scanner's internal error           | 2                     | 2
//   -h                                 | 0 (1 if output lost)  | 0 (1 if output lost)
int job_exit_status(OnError on_error, std::int32_t last_status,
                    std::optional<std::int32_t> exit_statement_status,
                    const std::optional<Failure>& first_failure, bool output_lost);

// A statement as a batch job sees it while it is carried out.
struct JobStatement {
  std::string where;        // "SCRIPT:LINE", "-:LINE" or "command line"
  const char* kind = "";    // what the run log calls its kind
  std::string text;         // what the run log shows of it (passwords masked)
  std::chrono::steady_clock::time_point started;
  std::chrono::system_clock::time_point started_at;
};

// A batch job's account of its failures, kept in the shell's context.
class BatchJob {
 public:
  // `person_at_terminal`: statements are typed at an interactive terminal (stop then
  // only changes the exit status). Opens the run log, its texts written with `json`.
  void start(JobOptions options, bool person_at_terminal, OutputChannel& out, JsonText json);
  // Back to no options and no failures; the run log is closed.
  void reset();
  // True once a failure stopped the job: every loop level ends.
  bool stopped() const { return stopped_; }

  const JobOptions& options() const { return options_; }
  // True when where each statement began must be known (a policy or a run log).
  bool tracks_statements() const {
    return options_.on_error != OnError::Continue || run_log_.open();
  }
  bool timing() const { return options_.timing; }
  RunLog& run_log() { return run_log_; }

  // Notes a failure of the statement now being carried out; the first one counts.
  void statement_failed(FailureKind kind, std::int32_t status) {
    if (!pending_) pending_ = Failure{kind, status, {}};
  }
  // Ends `statement`, whose status was `status` (the server's, or 0): takes its failure
  // (also the output channel's: a spool file that failed, lost standard output), writes
  // its run-log record with what `tally` counted, and counts it. True when the job stops
  // here (stop, and no person at a terminal): the stop line is printed on `out`.
  bool finish_statement(const JobStatement& statement, std::int32_t status,
                        const StatementTally& tally, OutputChannel& out);

  // After the input ended and the spool file was closed: a failure since the last
  // statement (the spool file's last write or close, lost output) counts, at "end of
  // input".
  void finish_input(OutputChannel& out);

  // The run log's last record; `signal`: the SIGTERM or SIGHUP that ends the run, or 0.
  void write_end(int exit_status, int signal);

  // Notes the status of an exit statement.
  void exit_statement(std::int32_t status) { exit_statement_status_ = status; }

  // The report line before the closing line, when statements failed under report.
  void print_report(OutputChannel& out) const;

  // The process's exit status for the run (job_exit_status).
  int exit_status(std::int32_t last_status, bool output_lost) const;

  std::uint64_t statements() const { return statements_; }
  std::uint64_t failures() const { return failures_; }

 private:
  std::optional<Failure> take_failure(const OutputChannel& out);

  JobOptions options_;
  bool person_at_terminal_ = false;
  RunLog run_log_;
  std::optional<Failure> pending_;        // the statement now carried out failed
  std::optional<Failure> first_failure_;  // the first failure of the run
  std::uint64_t failures_ = 0;            // statements that failed
  std::uint64_t statements_ = 0;          // statements carried out
  std::uint32_t spool_failures_seen_ = 0;  // the channel's count at the last statement's end
  bool output_lost_seen_ = false;          // standard output was lost at the last end
  std::optional<std::int32_t> exit_statement_status_;  // the last exit statement's status
  bool stopped_ = false;                               // stopped at the first failure
};

// "      Elapsed: 0.012 s\n": the time a statement took, in seconds with three decimals.
std::string elapsed_line(std::chrono::steady_clock::duration elapsed);

}  // namespace tsh
