#include "src/proto/line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "src/proto/hello.hpp"
#include "src/proto/version.hpp"

namespace {

// A small message enumeration of the same shape as the protocol's own.
struct Start {};
struct Stop {};
struct Say {
  std::string text;
};
struct HelloMsg {
  proto::Hello hello;
};
using Message = std::variant<Start, Stop, Say, HelloMsg>;

constexpr auto kvn_variant(kvn::tag<Start>) { return kvn::unit<Start>("Start"); }
constexpr auto kvn_variant(kvn::tag<Stop>) { return kvn::unit<Stop>("Stop"); }
constexpr auto kvn_variant(kvn::tag<Say>) { return kvn::newtype("Say", &Say::text); }
constexpr auto kvn_variant(kvn::tag<HelloMsg>) { return kvn::newtype("Hello", &HelloMsg::hello); }
constexpr auto kvn_enum(kvn::tag<Message>) { return kvn::variant_enum<Message>("Command"); }

}  // namespace

TEST(Line, OneMessageIsOneLine) {
  EXPECT_EQ(proto::line(Message{Start{}}), "Start\n");

  const auto hello = proto::line(Message{HelloMsg{{9, 1'765'584'000, 4242}}});
  EXPECT_EQ(hello, "Hello((version:9,exe_mtime:1765584000,pid:4242))\n");

  // A line feed inside a text is escaped, so the line still ends at its only feed.
  const auto said = proto::line(Message{Say{"two\nlines"}});
  ASSERT_TRUE(said);
  EXPECT_EQ(said->find('\n'), said->size() - 1) << *said;
  EXPECT_NE(said->find("\\n"), std::string::npos) << *said;
  auto back = proto::parse<Message>(*said);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(std::get<Say>(*back).text, "two\nlines");
}

TEST(Parse, TheWholeTextIsOneMessage) {
  auto hello = proto::parse<Message>("Hello((version:9,exe_mtime:0,pid:1))\n");
  ASSERT_TRUE(hello) << hello.error();
  EXPECT_EQ(std::get<HelloMsg>(*hello).hello, (proto::Hello{9, 0, 1}));

  for (const char* ok : {"Start\n", "Start\r\n", "Start  \n", "Start"}) {
    auto m = proto::parse<Message>(ok);
    ASSERT_TRUE(m) << ok << ": " << m.error();
    EXPECT_TRUE(std::holds_alternative<Start>(*m));
  }

  const std::pair<const char*, const char*> failures[] = {
      {"Start Stop\n", ""},
      {"", "Unexpected end of KVN"},
      {"\n", "Unexpected end of KVN"},
      {"Launch\n", "Unexpected variant named `Launch` in enum `Command`"},
  };
  for (const auto& [text, message] : failures) {
    auto m = proto::parse<Message>(text);
    ASSERT_FALSE(m) << text;
    EXPECT_NE(m.error().find(message), std::string::npos) << text << ": " << m.error();
  }
}

TEST(JudgeEngine, VersionRule) {
  struct Case {
    std::uint32_t version;
    std::uint64_t exe_mtime, own_mtime;
    std::optional<std::string> other_protocol;
    bool another_build, newer;
  };
  const Case cases[] = {
      {9, 1000, 1000, std::nullopt, false, false},
      {9, 1001, 1000, std::nullopt, true, true},
      {9, 999, 1000, std::nullopt, true, false},
      {9, 0, 0, std::nullopt, false, false},  // both unknown compare equal
      {9, 0, 1000, std::nullopt, true, false},
      {8, 1000, 1000, "protocol 8, this window 9", true, false},
      {10, 1001, 1000, "protocol 10, this window 9", true, true},
      {10, 999, 1000, "protocol 10, this window 9", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.exe_mtime << " " << c.own_mtime);
    const auto build = proto::judge_engine({c.version, c.exe_mtime, 4242}, c.own_mtime);
    EXPECT_EQ(build.other_protocol, c.other_protocol);
    EXPECT_EQ(build.another_build, c.another_build);
    EXPECT_EQ(build.newer, c.newer);
  }
  EXPECT_EQ(proto::protocol_version, 9u);
}
