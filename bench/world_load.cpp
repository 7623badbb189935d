// Loading figures of the simulated server: reads a world file and prints the time it
// took and the peak resident memory of the process, or runs N `create user` statements
// on the built-in world and prints their time. Run by bench/world_load.sh.
//   world_load FILE         load FILE once
//   world_load --create N   N create user statements on one server
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/sim/sessions.h"
#include "platform/sim/stateful_subset.h"
#include "platform/sim/world_source.h"

namespace {

// VmHWM of this process in KiB: the peak resident memory so far.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--create") == 0) {
    long count = std::strtol(argv[2], nullptr, 10);
    qubsim::WorldLoad load = qubsim::load_world_text(qubsim::kDefaultWorldText, "built-in world");
    qubsim::Server& server = load.world->servers.front();
    qubsim::SessionTable sessions;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
      auto statement = qubsim::parse_subset_statement(
          "create user u" + std::to_string(i) + " identified by 'pw" + std::to_string(i) + "'");
      qubsim::Reply reply = qubsim::run_subset_statement(*statement, server, 0, sessions);
      if (reply.status != 0) return 1;
    }
    std::printf("%ld create user statements: %.3f s\n", count, seconds_since(start));
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: world_load FILE | world_load --create N\n");
    return 2;
  }
  long before = peak_kib();
  auto start = std::chrono::steady_clock::now();
  qubsim::WorldLoad load = qubsim::load_world_file(argv[1]);
  double took = seconds_since(start);
  if (!load.world) {
    std::fprintf(stderr, "%s\n", load.fault.c_str());
    return 1;
  }
  std::printf("load: %.3f s, peak %.1f MiB (%.1f MiB before loading)\n", took, peak_kib() / 1024.0,
              before / 1024.0);
  return 0;
}
