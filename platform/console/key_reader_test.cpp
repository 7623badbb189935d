// Tests of the key reader on a pseudo-terminal. Stand-in waits put the terminal's own
// doings (Ctrl-C dropping the queued input, a key typed later) exactly between the wait
// and the read, where they otherwise land only now and then.
#include "platform/console/key_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "platform/console/termination.h"

namespace tsh {
namespace {

// A pseudo-terminal in raw mode (key by key, as the line editor and hidden input read)
// and the reader's own opening of it.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    keys = open_key_descriptor(slave);
  }
  ~PseudoTerminal() {
    for (int fd : {keys, slave, master}) {
      if (fd >= 0) ::close(fd);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master = -1;  // the side that types; -1 once hung up
  int slave = -1;   // the terminal as the shell inherits it (blocking)
  int keys = -1;    // the key reader's own non-blocking opening of it
};

const PseudoTerminal* g_pty = nullptr;  // the current case's terminal, for the waits below
int g_waits = 0;                        // calls of a stand-in wait in the current case

// Ctrl-C between the wait and the read: the terminal drops its queued input and SIGINT
// arrives, once.
int wait_then_ctrl_c(int fd, int timeout_ms) {
  int ready = wait_for_input(fd, timeout_ms);
  if (g_waits++ == 0) {
    tcflush(g_pty->slave, TCIFLUSH);
    std::raise(SIGINT);
  }
  return ready;
}

// The queued input dropped between the wait and the read without Ctrl-C; the next key
// is typed as the reader waits again.
int wait_then_drop_then_type_b(int fd, int timeout_ms) {
  int call = g_waits++;
  if (call == 1) {
    EXPECT_EQ(::write(g_pty->master, "b", 1), 1);
  }
  int ready = wait_for_input(fd, timeout_ms);
  if (call == 0) tcflush(g_pty->slave, TCIFLUSH);
  return ready;
}

// Types `key` unless disarmed within five seconds: a read that blocks (the fault shown
// here) then gets that key instead of hanging the test.
class KeyGuard {
 public:
  KeyGuard(int master, char key)
      : thread_([this, master, key] {
          if (disarmed_.get_future().wait_for(std::chrono::seconds(5)) ==
              std::future_status::timeout) {
            EXPECT_EQ(::write(master, &key, 1), 1);
          }
        }) {}
  ~KeyGuard() {
    disarmed_.set_value();
    thread_.join();
  }
  KeyGuard(const KeyGuard&) = delete;
  KeyGuard& operator=(const KeyGuard&) = delete;

 private:
  std::promise<void> disarmed_;
  std::thread thread_;
};

// Ctrl-C is a request here, as in an interactive shell at a terminal.
class KeyReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    g_interrupt_noted = 0;
    enable_interrupt_requests();
  }
  void TearDown() override {
    std::signal(SIGINT, SIG_DFL);
    g_interrupt_noted = 0;
    g_pty = nullptr;
  }
};

// The fault: the wait reports the key, Ctrl-C drops it, and a blocking read would then
// sit until the next key, which it would take for its own. The reader must report Ctrl-C.
TEST_F(KeyReaderTest, CtrlCBetweenWaitAndReadEndsTheRead) {
  PseudoTerminal pty;
  ASSERT_GE(pty.keys, 0);
  g_pty = &pty;
  g_waits = 0;
  ASSERT_EQ(::write(pty.master, "a", 1), 1);
  int got = 0;
  {
    KeyGuard guard(pty.master, 'z');
    got = read_key_byte(pty.keys, -1, wait_then_ctrl_c);
  }
  EXPECT_EQ(got, kKeyByteInterrupted) << "read the key '" << static_cast<char>(got) << "'";
  EXPECT_EQ(g_interrupt_noted, 1) << "the note is the caller's to take";
  // The flag is on the reader's own opening only: the parent shell and the commands
  // the shell starts keep a blocking standard input.
  EXPECT_EQ(fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(pty.keys, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(KeyReaderTest, OtherWaysAReadEnds) {
  struct Case {
    const char* what;
    const char* typed;  // queued before the read
    bool hang_up;       // the typing side is closed before the read
    KeyWait wait;
    int timeout_ms;
    int expected;
  };
  const Case cases[] = {
      {"a queued key", "a", false, wait_for_input, -1, 'a'},
      {"nothing within the time", "", false, wait_for_input, 20, kKeyByteEnd},
      {"the terminal hung up", "", true, wait_for_input, -1, kKeyByteEnd},
      // Input gone without Ctrl-C is no end of input: the reader waits for the next key.
      {"input dropped, then a key", "a", false, wait_then_drop_then_type_b, -1, 'b'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PseudoTerminal pty;
    ASSERT_GE(pty.keys, 0);
    g_pty = &pty;
    g_waits = 0;
    if (c.typed[0] != '\0') {
      ASSERT_EQ(::write(pty.master, c.typed, std::strlen(c.typed)),
                static_cast<ssize_t>(std::strlen(c.typed)));
    }
    if (c.hang_up) {
      ::close(pty.master);
      pty.master = -1;
    }
    std::optional<KeyGuard> guard;
    if (pty.master >= 0) guard.emplace(pty.master, 'z');
    EXPECT_EQ(read_key_byte(pty.keys, c.timeout_ms, c.wait), c.expected);
  }
}

}  // namespace
}  // namespace tsh
