// The web remote's connection counts: in all and per address, each freed when its ticket goes.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <deque>

#include <gtest/gtest.h>

#include "src/web/connections.hpp"

namespace {

using boost::asio::ip::make_address_v4;

TEST(Connections, LimitInAllAndPerAddressFreedWithTheTicket) {
  web::Connections connections(5, 2);
  const auto a = make_address_v4("192.168.1.20");
  const auto b = make_address_v4("192.168.1.21");
  std::deque<web::Connections::Ticket> held;
  for (int i = 0; i < 2; ++i) held.push_back(*connections.admit(a));
  const auto third_from_a = connections.admit(a);
  ASSERT_FALSE(third_from_a);
  EXPECT_EQ(third_from_a.error(), "a connection from 192.168.1.20: too many connections from there");

  // Other addresses fill the rest; then nobody gets in, whatever the address.
  held.push_back(*connections.admit(b));
  held.push_back(*connections.admit(make_address_v4("10.0.0.1")));
  held.push_back(*connections.admit(make_address_v4("10.0.0.2")));
  const auto sixth = connections.admit(make_address_v4("10.0.0.3"));
  ASSERT_FALSE(sixth);
  EXPECT_EQ(sixth.error(), "a connection: too many connections");

  // Dropping one of a's tickets frees one place, in all and for a, and no more.
  held.pop_front();
  EXPECT_TRUE(connections.admit(a));
  held.push_back(*connections.admit(make_address_v4("10.0.0.3")));
  const auto over = connections.admit(a);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "a connection: too many connections");
}

// Limits `soft` and `hard` (none: left as they are), then the cap and the soft limit after it,
// as "cap soft", from a child process so that this one keeps its limits.
void expect_cap(std::optional<rlim_t> soft, std::optional<rlim_t> hard, const std::string& expected) {
  EXPECT_EXIT(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        if (hard) limit.rlim_max = *hard;
        if (soft) limit.rlim_cur = *soft;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
        const std::size_t cap = web::connection_cap();
        ::getrlimit(RLIMIT_NOFILE, &limit);
        std::fprintf(stderr, "%zu %llu\n", cap, static_cast<unsigned long long>(limit.rlim_cur));
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), expected);
}

TEST(Connections, CapRaisesTheSoftDescriptorLimitAndKeepsSpareOnes) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2048) GTEST_SKIP() << "hard descriptor limit too low";
  // A low soft limit is raised to what the connections and the rest of the process need.
  expect_cap(256, std::nullopt, "^1024 1152\n");
  // Below a low hard limit, the connections leave room for the rest of the process.
  expect_cap(600, 600, "^472 600\n");
  expect_cap(100, 100, "^50 100\n");
}

}  // namespace
