// The output channel's writer: texts on both sides of the buffer size arrive whole and in
// order, a line break flushes a line-buffered file, failures are told, and after a
// termination signal nothing blocks while the last flush still delivers what it can.
#include "base/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/console/termination.h"

namespace tsh {
namespace {

constexpr std::size_t kBuffer = 64 * 1024;

// Everything a descriptor open for reading holds now (non-blocking).
std::string drain(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string got;
  char piece[65536];
  ssize_t n = 0;
  while ((n = ::read(fd, piece, sizeof piece)) > 0) got.append(piece, static_cast<std::size_t>(n));
  return got;
}

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(ends_), 0); }
  ~Pipe() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  int reader() const { return ends_[0]; }
  int writer() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

// A termination signal noted for the length of a test, as the handler notes it.
class TerminationNoted {
 public:
  TerminationNoted() { g_termination_signal = SIGTERM; }
  ~TerminationNoted() { g_termination_signal = 0; }
};

TEST(OutputFileTest, TextsAroundTheBufferSizeArriveWholeAndInOrder) {
  const std::size_t sizes[] = {kBuffer - 1, 1, kBuffer, 10, kBuffer + 1, 0, 7};
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  OutputFile out(::fileno(file), OutputFile::Buffering::kFull);
  std::string expected;
  char letter = 'a';
  for (std::size_t size : sizes) {
    std::string text(size, letter++);
    EXPECT_EQ(out.write(text), OutputFile::Outcome::kDone) << size;
    expected += text;
  }
  EXPECT_EQ(out.flush(), OutputFile::Outcome::kDone);
  std::rewind(file);
  std::string got(expected.size() + 1, '\0');
  got.resize(std::fread(got.data(), 1, got.size(), file));
  EXPECT_EQ(got, expected);
  std::fclose(file);
}

TEST(OutputFileTest, ALineBreakFlushesOnlyALineBufferedFile) {
  for (auto buffering : {OutputFile::Buffering::kLine, OutputFile::Buffering::kFull}) {
    Pipe pipe;
    OutputFile out(pipe.writer(), buffering);
    out.write("no break yet");
    EXPECT_EQ(drain(pipe.reader()), "");
    out.write(" now\nand after");
    EXPECT_EQ(drain(pipe.reader()),
              buffering == OutputFile::Buffering::kLine ? "no break yet now\nand after" : "");
  }
}

TEST(OutputFileTest, AFailedWriteIsToldWithItsError) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  OutputFile small(full, OutputFile::Buffering::kFull);
  EXPECT_EQ(small.write("buffered"), OutputFile::Outcome::kDone);
  EXPECT_EQ(small.flush(), OutputFile::Outcome::kFailed);
  EXPECT_EQ(small.error(), ENOSPC);
  EXPECT_EQ(small.flush(), OutputFile::Outcome::kDone) << "the failed text is dropped";
  OutputFile large(full, OutputFile::Buffering::kFull);
  EXPECT_EQ(large.write(std::string(kBuffer + 1, 'x')), OutputFile::Outcome::kFailed);
  EXPECT_EQ(large.error(), ENOSPC);
  ::close(full);
}

TEST(OutputFileTest, AfterATerminationSignalNothingWaitsAndTheLastFlushDelivers) {
  Pipe pipe;
  ASSERT_GE(::fcntl(pipe.writer(), F_SETPIPE_SZ, 1 << 20), 1 << 20);  // room for all of it
  OutputFile out(pipe.writer(), OutputFile::Buffering::kFull);
  out.write("before ");
  TerminationNoted noted;
  EXPECT_EQ(out.flush(), OutputFile::Outcome::kInterrupted);
  EXPECT_EQ(out.write(std::string(kBuffer, 'y')), OutputFile::Outcome::kInterrupted);
  EXPECT_EQ(drain(pipe.reader()), "") << "no write starts once the signal is noted";
  out.flush_without_waiting();
  EXPECT_EQ(drain(pipe.reader()), "before " + std::string(kBuffer, 'y'));
  EXPECT_EQ(::fcntl(pipe.writer(), F_GETFL) & O_NONBLOCK, 0) << "blocking again afterwards";
}

TEST(OutputFileTest, TheLastFlushDropsWhatAReaderThatTakesNothingLeaves) {
  Pipe pipe;
  // Fill the pipe, so that its reader takes nothing more.
  ::fcntl(pipe.writer(), F_SETFL, O_NONBLOCK);
  std::string filler(4096, 'f');
  while (::write(pipe.writer(), filler.data(), filler.size()) > 0) {
  }
  ::fcntl(pipe.writer(), F_SETFL, 0);
  OutputFile out(pipe.writer(), OutputFile::Buffering::kFull);
  out.write("never taken");
  TerminationNoted noted;
  out.flush_without_waiting();  // returns: the test would hang here otherwise
  EXPECT_EQ(out.flush(), OutputFile::Outcome::kDone) << "nothing is left to write";
}

}  // namespace
}  // namespace tsh
