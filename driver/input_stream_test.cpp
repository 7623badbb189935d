// Input stream: script text that may hold a password is wiped from the read buffer when
// a refill reuses it and when the stream is closed.
#include "driver/input_stream.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tsh {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
const std::string kSecret = "login admin/S3cret-Pw;\n";

bool all_zero(std::string_view bytes) {
  return bytes.find_first_not_of('\0') == std::string_view::npos;
}

// A script of `size` bytes that starts with a login statement, the rest blanks.
std::string write_script(std::size_t size) {
  std::string path = ::testing::TempDir() + "input_stream_" + std::to_string(getpid());
  std::string text = kSecret + std::string(size - kSecret.size(), ' ');
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Takes `n` bytes; false when the input ends first.
bool take(InputStream& input, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (input.get() == InputStream::kEnd) return false;
  }
  return true;
}

TEST(InputStreamTest, BytesReadAreWipedByTheNextRefillAndByClose) {
  struct Case {
    std::size_t script_size;  // the login statement is at the start
    std::size_t taken;        // bytes taken before the check
    bool close;               // closed before the check
  };
  const Case cases[] = {
      {kBufferSize + 10, kBufferSize + 1, false},  // a second refill reused the buffer
      {100, 100 + 1, false},                       // the end of the file was read
      {100, 5, true},                              // closed in the middle of the statement
  };
  for (const Case& c : cases) {
    std::string path = write_script(c.script_size);
    OutputChannel out;
    std::unique_ptr<InputStream> input = InputStream::open_file(path, out);
    ASSERT_TRUE(input);
    take(*input, c.taken);
    if (c.close) {
      EXPECT_TRUE(input->close());
    }
    std::string_view buffer = input->buffer_for_test();
    EXPECT_EQ(buffer.find("S3cret"), std::string_view::npos) << c.script_size << "/" << c.taken;
    if (c.close || c.taken > c.script_size) {
      EXPECT_TRUE(all_zero(buffer)) << c.taken;
    }
    ::unlink(path.c_str());
  }
}

// The line of the next byte is counted across refills of the buffer (a line feed as the
// last byte of one buffer, CRLF split over two), and the last byte taken is kept too.
TEST(InputStreamTest, LinesAreCountedAcrossRefills) {
  std::string text = std::string(kBufferSize - 1, 'a') + "\n" + "b\r\n" +
                     std::string(kBufferSize - 2, 'c') + "\r\nd";
  std::string path = ::testing::TempDir() + "input_stream_lines_" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << text;
  OutputChannel out;
  std::unique_ptr<InputStream> input = InputStream::open_file(path, out);
  ASSERT_TRUE(input);
  input->count_lines();
  EXPECT_EQ(input->next_byte_line(), 1);
  EXPECT_EQ(input->last_taken_byte(), -1);
  ASSERT_TRUE(take(*input, kBufferSize));  // the first buffer, its last byte a line feed
  EXPECT_EQ(input->last_taken_byte(), '\n');
  EXPECT_EQ(input->next_byte_line(), 2);
  ASSERT_TRUE(take(*input, 2));  // "b" and the CRLF, taken as one line feed
  EXPECT_EQ(input->next_byte_line(), 3);
  ASSERT_TRUE(take(*input, kBufferSize - 2 + 1));  // the c's and the CRLF across the refill
  EXPECT_EQ(input->last_taken_byte(), '\n');
  EXPECT_EQ(input->next_byte_line(), 4);
  EXPECT_EQ(input->get(), 'd');
  EXPECT_EQ(input->next_byte_line(), 4);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace tsh
