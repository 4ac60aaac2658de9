// Sending to a fake Wing console on loopback: the datagram byte for byte, the answer, silence.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "src/engine/wing/osc.hpp"
#include "src/engine/wing/send.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_console.hpp"

namespace {

using namespace engine::wing;
using test_support::FakeConsole;
using namespace std::string_literals;

// The address and the type tag take four bytes each. The string needs at least one zero after it
// and is padded to a multiple of four, so 3 characters give 12 bytes in all and 4 give 16. The s
// suffix on the literals keeps their embedded zeros.
TEST(WingOsc, MessageBytes) {
  EXPECT_EQ(osc_str(""), "/\0\0\0,s\0\0\0\0\0\0"s);
  EXPECT_EQ(osc_str("abc"), "/\0\0\0,s\0\0abc\0"s);
  EXPECT_EQ(osc_str("abcd"), "/\0\0\0,s\0\0abcd\0\0\0\0"s);
  for (std::size_t len = 0; len < 20; ++len)
    EXPECT_EQ(osc_str(std::string(len, 'x')).size(), 8 + 4 * (len / 4 + 1)) << len;
}

TEST(WingSend, OneDatagramAndTheConsolesAnswer) {
  const std::string commands = "/ch.1.in.set.inv=1";
  // The answer carries two strings, and the last one is what send() returns.
  FakeConsole console("/\0\0\0,s\0\0first\0\0\0ch.1 done\0\0\0"s, 0, true);
  const auto reply = send("127.0.0.1", commands, console.port());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "ch.1 done");  // the stranger's answer was passed over
  ASSERT_EQ(console.received().size(), 1u);
  EXPECT_EQ(console.received()[0], "/\0\0\0,s\0\0/ch.1.in.set.inv=1\0\0"s);
}

TEST(WingSend, AnswerTexts) {
  // An answer without any zero is taken whole, and one of nothing but zeros is an empty reply, not
  // an error.
  const std::pair<std::string, std::string> cases[] = {
      {"no zero byte at all", "no zero byte at all"},
      {"\0\0\0\0"s, ""},
      {"ok\xff\0"s, "ok\xef\xbf\xbd"},  // invalid UTF-8 replaced
  };
  for (const auto& [answer, want] : cases) {
    FakeConsole console(answer);
    const auto reply = send("127.0.0.1", "/x", console.port());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, want);
  }
}

TEST(WingSend, SilentConsole) {
  FakeConsole console(std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  const auto reply = send("127.0.0.1", "/bus.1.in.set.inv=0", console.port());
  // send() must not give up before the full wait has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, REPLY_WAIT);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "no reply from 127.0.0.1");
  // Polled, since the console's record may fill in after send() has returned. One entry means the
  // command was not repeated during the silence.
  EXPECT_TRUE(test_support::eventually([&] { return console.received().size() == 1; }));
}

}  // namespace
