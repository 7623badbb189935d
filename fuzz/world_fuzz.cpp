// Fuzz target: the world reader on arbitrary JSON. When a world loads, the writer writes
// it and the reader must read that back as the same world; then it is installed and the
// shell's gateway logs in to its first server as its first user and runs a few of its
// statements through the printers, so that the three C libraries serve whatever worlds
// the reader accepts.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/sim/process_state.h"
#include "world/statement_match.h"
#include "world/world_reader.h"
#include "world/world_writer.h"
#include "server/client_library.h"
#include "server/fake_client_library.h"
#include "server/session.h"

namespace {

constexpr std::size_t kStatementsRun = 4;
// Rows a statement may repeat to here: the reader accepts any count, printing it is slow.
constexpr std::uint64_t kRepeatedRowsMax = 40;

// A broken promise of the world reader: a fault even when nothing crashes.
void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "world_fuzz: %s\n", what);
  std::abort();
}

// Keeps the world quick to serve: few repeated rows and no waiting before a batch.
void make_quick(qubsim::World& world) {
  for (qubsim::Server& server : world.servers) {
    for (qubsim::Statement& statement : server.statements) {
      for (qubsim::Reply& reply : statement.answers) {
        if (reply.repeat_rows > kRepeatedRowsMax) reply.repeat_rows = kRepeatedRowsMax;
        reply.batch_delay_ms = 0;
      }
    }
  }
}

// A text the statement is: its match with the word "w" at each of its any_word positions.
std::string text_of(const qubsim::Statement& statement) {
  std::vector<std::string_view> words = qubsim::statement_words(statement.match);
  std::string text;
  std::size_t from_match = 0;
  for (std::size_t i = 0; from_match < words.size() || i <= statement.any_word.back(); ++i) {
    bool any = std::binary_search(statement.any_word.begin(), statement.any_word.end(), i);
    if (!text.empty()) text += ' ';
    text += any ? std::string_view("w") : words[from_match++];
  }
  return text;
}

// Logs in to the first server of the world (installed already) and runs its statements:
// each twice, so that a statement of several answers gives two of them.
void serve(const qubsim::Server& first) {
  const qubsim::User* account = nullptr;
  first.users.for_each([&account](const qubsim::User& user) {
    if (account == nullptr) account = &user;
  });
  if (first.hosts.empty() || account == nullptr) return;
  tsh::fuzz::DiscardingSink sink;
  tsh::fake::ScriptedConsole console({}, false);
  std::unique_ptr<tsh::ClientLibrary> library = tsh::linked_client_library(sink);
  tsh::Server server(*library, sink, console);
  sink.fatal_hook = [&server] { server.stop_statement_libraries(); };
  try {
    if (server.start_current_library()) {
      tsh::SecureText user(account->name), password(account->password),
          host(first.hosts[0]);
      tsh::Session session;
      tsh::PrintSettings settings{0, 8};
      server.open_session(session, tsh::Credentials{user, password, host},
                          tsh::LoginMode{true, true}, settings);
      for (std::size_t i = 0; session.logged_in && i < 2 * first.statements.size() &&
                              i < 2 * kStatementsRun;
           ++i) {
        server.clear_held_messages();
        const qubsim::Statement& statement = first.statements[i / 2];
        int status = server.execute(
            session, statement.any_word.empty() ? statement.match : text_of(statement));
        if (status != TAVL_STATUS_INVALID_SESSION) {
          server.print_statement_results(session, status, settings);
        }
        settings.column_width = settings.column_width == 8 ? 129 : 8;
      }
      if (session.logged_in) server.close_session(session);
    }
  } catch (const tsh::fuzz::FatalExit&) {
  }
  server.stop_statement_libraries();
  server.clear_held_messages();
}

// The world as the writer writes it, read back: the same world, or a broken promise.
void check_written(const qubsim::World& world) {
  int fd = memfd_create("world_fuzz", MFD_CLOEXEC);
  check(fd >= 0, "no memory file for the writer");
  qubsim::WorldWrite outcome = qubsim::write_world(world, fd);
  check(outcome.written(), "the writer failed");
  check(outcome.unfaithful == 0, "the writer could not write a world the reader gave");
  std::string text;
  char block[65536];
  ssize_t got;
  for (off_t at = 0; (got = pread(fd, block, sizeof block, at)) > 0; at += got) {
    text.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  qubsim::WorldLoad again = qubsim::load_world_text(text, "written.json");
  check(again.world.has_value(), "the reader refused what the writer wrote");
  check(*again.world == world, "what the writer wrote read back as another world");
}

bool start_once() {
  tsh::fuzz::silence_standard_output();
  unsetenv("QUBEON_TRACE");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = start_once();
  (void)started;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qubsim::WorldLoad load = qubsim::load_world_text(text, "fuzz.json");
  check(load.world.has_value() == load.fault.empty(), "a world with a fault, or neither");
  if (!load.world) return 0;
  check_written(*load.world);
  make_quick(*load.world);
  if (load.world->servers.empty()) return 0;
  qubsim::Server first = load.world->servers.front();
  qubsim::reset_process(std::move(load.world));
  serve(first);
  qubsim::reset_process(std::nullopt);
  return 0;
}
