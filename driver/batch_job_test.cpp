// The exit statuses of batch jobs: one table.
#include "driver/batch_job.h"

#include <gtest/gtest.h>

namespace tsh {
namespace {

// Each case mirrors a row of the exit-status table in batch_job.h, with the policy, the last
// status, any exit statement, the first failure and lost output as job_exit_status receives them.
TEST(BatchJobTest, ExitStatusTable) {
  const Failure server2{FailureKind::Server, 2, "a:1"};
  const Failure server255{FailureKind::Server, 255, "a:1"};
  const Failure server256{FailureKind::Server, 256, "a:1"};
  const Failure server_negative{FailureKind::Server, -1, "a:1"};
  const Failure shell{FailureKind::Shell, kShellFailureStatus, "a:1"};
  const Failure lost{FailureKind::LostOutput, kExitFailure, "a:1"};
  struct Case {
    const char* name;
    OnError on_error;
    std::int32_t last_status;
    std::optional<std::int32_t> exit_statement;
    std::optional<Failure> failure;
    bool output_lost;
    int expected;
  };
  // Some cases rely on a subtle step. Under continue, 256 masks to 0 despite a failure. Under
  // stop, server status 256 falls outside 2 to 255 and gives 255. Exit 256 is nonzero, so it
  // overrides the shell failure, yet its low byte makes the status 0.
  const Case cases[] = {
      {"continue keeps the last status", OnError::Continue, 0, {}, server2, false, 0},
      {"continue, status beyond a byte", OnError::Continue, 256, {}, server256, false, 0},
      {"continue, lost output", OnError::Continue, 0, {}, lost, true, 1},
      {"no failure", OnError::Report, 1, {}, {}, false, 1},
      {"server status 2", OnError::Report, 0, {}, server2, false, 2},
      {"server status 255", OnError::Stop, 255, {}, server255, false, 255},
      {"server status 256", OnError::Stop, 256, {}, server256, false, 255},
      {"server status -1", OnError::Report, -1, {}, server_negative, false, 255},
      {"the shell's own", OnError::Report, 0, {}, shell, false, 3},
      {"lost output", OnError::Report, 0, {}, lost, true, 1},
      {"exit 7 over a failure", OnError::Report, 7, 7, shell, false, 7},
      {"exit 0 keeps the failure", OnError::Report, 0, 0, server2, false, 2},
      {"exit 256 over a failure", OnError::Report, 256, 256, shell, false, 0},
  };
  for (const Case& c : cases) {
    // The case name is streamed into the failure message so a mismatch shows which row broke.
    EXPECT_EQ(job_exit_status(c.on_error, c.last_status, c.exit_statement, c.failure,
                              c.output_lost),
              c.expected)
        << c.name;
  }
}

TEST(BatchJobTest, ElapsedLine) {
  EXPECT_EQ(elapsed_line(std::chrono::milliseconds(12)), "      Elapsed: 0.012 s\n");
  EXPECT_EQ(elapsed_line(std::chrono::seconds(0)), "      Elapsed: 0.000 s\n");
  // Whole seconds stay in front of the point, so 61234 ms shows as 61.234 rather than as minutes.
  EXPECT_EQ(elapsed_line(std::chrono::milliseconds(61234)), "      Elapsed: 61.234 s\n");
}

}  // namespace
}  // namespace tsh
