// Fuzz target: the statement reader on arbitrary byte streams, read to their end as the
// statement loop reads them. The first byte chooses script or interactive mode and the
// statement size limit (the default, or a small one so that over-long statements and
// their skipped rest are reached); the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/input_stream.h"
#include "driver/reader.h"
#include "driver/shell_context.h"
#include "fuzz/fuzz_support.h"

namespace {

// Statement size limits the first byte chooses from.
constexpr std::uint32_t kLimits[] = {tsh::kDefaultStatementSize, 16, 17, 31, 64, 100, 128, 200};

// A broken promise of the reader: a fault even when nothing crashes.
void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "reader_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = (tsh::fuzz::silence_standard_output(), true);
  static tsh::fuzz::InputFile file;
  static tsh::ShellContext context;
  (void)started;
  if (size == 0) return 0;
  const bool non_interactive = (data[0] & 1) == 0;
  const std::uint32_t limit = kLimits[(data[0] >> 1) % std::size(kLimits)];
  std::unique_ptr<tsh::InputStream> input =
      tsh::InputStream::open_file(file.write(data + 1, size - 1), context.output);
  check(input != nullptr, "the input file does not open");

  context.reset();
  context.settings.max_statement_size = limit;
  tsh::SecureText statement;
  std::int32_t line_number = 1;
  // Every call takes at least one byte or reaches the end: more calls than bytes is a hang.
  for (std::size_t calls = 0;; ++calls) {
    check(calls <= size, "the reader reads no further and never reaches the end");
    context.parse.messages.clear();
    tsh::wipe(statement);
    tsh::ReadResult read =
        tsh::read_statement(context, statement, *input, line_number, non_interactive);
    if (read.outcome == tsh::ReadOutcome::Statement) {
      check(!statement.empty() && statement.back() == ';', "a statement does not end with ';'");
      check(statement.size() <= limit, "a statement is longer than the limit");
      line_number = 1;
    } else if (read.outcome == tsh::ReadOutcome::Error) {
      check(context.parse.messages.count() != 0, "a statement in error has no message");
      line_number = 1;
    } else {
      check(read.at_end, "nothing was read before the end of the input");
    }
    if (read.at_end) break;
  }
  context.reset();
  return 0;
}
