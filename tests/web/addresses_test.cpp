// The page addresses of this machine, read from real interfaces in a network namespace of the
// test's own.
#include "src/web/addresses.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/private_network.hpp"

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(Addresses, UsableAddressesAscendingOnceEach) {
  if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
  // A veth pair holds 192.168.1.20 twice; loopback adds a second loopback and a link-local
  // address that must not show, and two addresses whose text order differs from their numeric one.
  ASSERT_TRUE(run("ip link add kv0 type veth peer name kv1"));
  for (const char* command :
       {"ip addr add 192.168.1.20/24 brd + dev kv0", "ip addr add 192.168.1.20/24 dev kv1",
        "ip addr add 10.0.0.5/8 dev lo", "ip addr add 9.1.1.1/32 dev lo", "ip addr add 127.0.0.2/8 dev lo",
        "ip addr add 169.254.3.4/16 dev lo", "ip addr add 10.0.0.40/8 dev lo"}) {
    ASSERT_TRUE(run(command)) << command;
  }
  EXPECT_THAT(web::addresses(), testing::ElementsAre("http://9.1.1.1:27431", "http://10.0.0.5:27431",
                                                     "http://10.0.0.40:27431", "http://192.168.1.20:27431"));
}

TEST(Addresses, OnlyLoopbackGivesNone) {
  if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
  EXPECT_THAT(web::addresses(), testing::IsEmpty());
}

}  // namespace
