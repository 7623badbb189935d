// Tests of where the world file is looked for: QUBEON_SERVERS, then KELVAPATH, then the
// built-in world, and the fault line of a file that cannot be opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/sim/sim_test_support.h"
#include "platform/sim/world_source.h"

namespace {

using qubsim::WorldLoad;

// A world of one server ("h", release 6.5) with more JSON members after the release.
std::string server(const std::string& members, const char* release = "6.5") {
  // members is spliced in right after the release string, so a non-empty value must start with a
  // comma. An empty one gives a server with hosts and release only.
  return std::string(R"({"servers": [{"hosts": ["h"], "release": ")") + release + "\"" + members +
         "}]}";
}

// Each source carries a different release (6.5 in the named file, 6.2 under the root), so the
// version read back shows which file was loaded. The root is passed in the first call too, to show
// that the variable wins.
TEST(WorldSourceTest, TheFileOfQubeonServersThenKelvapathThenTheBuiltInWorld) {
  qubsim::test::TempDir dir;
  std::string named = dir.write("named.json", server(""));
  qubsim::test::TempDir root;
  root.write("servers.json", server("", "6.2"));
  qubsim::test::TempDir empty_root;

  WorldLoad from_variable = qubsim::load_world(named.c_str(), root.path().c_str());
  ASSERT_TRUE(from_variable.world);
  EXPECT_EQ(from_variable.world->servers[0].release.version, 5);

  // An empty QUBEON_SERVERS counts as unset, so the KELVAPATH file is used.
  WorldLoad from_root = qubsim::load_world("", root.path().c_str());
  ASSERT_TRUE(from_root.world) << from_root.fault;
  EXPECT_EQ(from_root.world->servers[0].release.version, 2);

  // A KELVAPATH directory without servers.json and an unset KELVAPATH both fall back to the
  // built-in world.
  for (const char* kelvapath : {empty_root.path().c_str(), static_cast<const char*>(nullptr)}) {
    WorldLoad built_in = qubsim::load_world(nullptr, kelvapath);
    ASSERT_TRUE(built_in.world) << built_in.fault;
    const qubsim::Server& only = built_in.world->servers.at(0);
    EXPECT_EQ(only.hosts, (std::vector<std::string>{"localhost", "127.0.0.1", "::1"}));
    // Packs release, version and revision as digits: 6.5.5 gives 600 + 50 + 5 = 655.
    EXPECT_EQ(only.release.release * 100 + only.release.version * 10 + only.release.revision, 655);
    EXPECT_FALSE(only.max_sessions.has_value());
    ASSERT_EQ(only.users.size(), 1u);
    ASSERT_NE(only.users.find("admin"), nullptr);
    EXPECT_EQ(only.users.find("admin")->password, "password");
  }
}

TEST(WorldSourceTest, AFileThatCannotBeOpenedIsNamedWithTheReason) {
  qubsim::test::TempDir dir;
  std::string missing = dir.path() + "/missing.json";
  EXPECT_EQ(qubsim::load_world(missing.c_str(), nullptr).fault,
            missing + ": cannot open: " + std::strerror(ENOENT));
  // A directory named as the world file fails with EISDIR and gets the same "cannot open" fault
  // line.
  EXPECT_EQ(qubsim::load_world(dir.path().c_str(), nullptr).fault,
            dir.path() + ": cannot open: " + std::strerror(EISDIR));
  std::string bad = dir.write("bad.json", "{\n\"servers\": [{}]}");
  EXPECT_EQ(qubsim::load_world(bad.c_str(), nullptr).fault,
            bad + ":2: servers[0].hosts: missing required key");
}

}  // namespace
