// What the pump makes of a browser's text: checks, rate paths, quoting and the heartbeat.
#include "src/web/commands.hpp"

#include <string>

#include <gtest/gtest.h>

#include "src/proto/command.hpp"
#include "src/proto/line.hpp"

namespace {

using web::Path;
using web::Text;

std::string settings_text(const engine::settings::EngineSettings& s) {
  auto line = proto::line(proto::Command{proto::command::SetSettings{s}}).value();
  line.pop_back();
  return line;
}

TEST(Commands, ChecksInTheirOrder) {
  const struct {
    std::string text;
    Text verdict;
  } cases[] = {
      {"Stop\nStart", Text::several_lines},
      {std::string(2 << 20, 'x') + "\n", Text::several_lines},  // the line feed before the size
      {"", Text::empty},
      {"Edit" + std::string(1 << 20, 'x'), Text::too_long},
      {"Import(\"" + std::string(2 << 20, 'x'), Text::command},    // Import may be long
      {"Edit(" + std::string((1 << 20) - 6, 'x'), Text::command},  // one byte under the limit
      {"pong", Text::heartbeat},
      {"pongish", Text::heartbeat},
      {"ping", Text::not_a_command},
      {"Stop", Text::command},
  };
  for (const auto& c : cases) EXPECT_EQ(web::check_text(c.text), c.verdict) << c.text.substr(0, 20);
}

TEST(Commands, RatePathByHead) {
  web::LastSettings last;
  const struct {
    std::string text;
    Path path;
  } cases[] = {
      {"Stop", Path::browser},
      {"SetDelay(1.5)", Path::browser},
      {"Shutdown", Path::refused},
      {"Start", Path::start},
      {"Startle", Path::shared},  // the head is the whole name
      {"Import((name:\"x\"))", Path::import},
      {"Edit(Source(Rename(0,\"a\")))", Path::browser},
      {"Edit(Trace(Remove(0)))", Path::shared},
      {"SetSettings(garbage", Path::shared},
      {"Open(\"Hall\")", Path::shared},
  };
  for (const auto& c : cases) EXPECT_EQ(web::classify(c.text, last), c.path) << c.text;
  EXPECT_FALSE(last.record);  // unreadable settings are not kept
}

TEST(Commands, SettingsPathByWhatTheyChange) {
  web::LastSettings last;
  engine::settings::EngineSettings s;
  EXPECT_EQ(web::classify(settings_text(s), last), Path::start);  // the first one any browser sends
  s.gen_db = -10;
  EXPECT_EQ(web::classify(settings_text(s), last), Path::browser);  // generator only: light
  EXPECT_EQ(web::classify(settings_text(s), last), Path::browser);  // nothing changed
  s.cycles = 4;
  EXPECT_EQ(web::classify(settings_text(s), last), Path::start);
  ASSERT_TRUE(last.record);
  EXPECT_EQ(last.record->cycles, 4);
}

TEST(Commands, HeavyCommandsAndCost) {
  for (const char* heavy : {"Open(\"a\")", "Export(\"a\")", "Import(x)", "Rename(x)", "Delete(\"a\")", "Snap",
                            "Store", "AddMicCal(x)", "RemoveMicCal(\"m\")"}) {
    EXPECT_TRUE(web::heavy(heavy)) << heavy;
  }
  for (const char* light : {"Start", "Stop", "Edit(Source(x))", "SetSettings(x)", "Save", "Snapshot"}) {
    EXPECT_FALSE(web::heavy(light)) << light;
  }
  EXPECT_EQ(web::cost(std::string(4095, 'x')), 1);
  EXPECT_EQ(web::cost(std::string(4096, 'x')), 2);
  EXPECT_EQ(web::cost("Edit(Source(" + std::string(4988, 'x')), 2);  // 5000 bytes
}

TEST(Commands, RefusalQuotesFortyCharacters) {
  EXPECT_EQ(web::not_passed_on("Shutdown"), "\"Shutdown\" isn't passed on");
  EXPECT_EQ(web::not_passed_on(""), "\"\" isn't passed on");
  EXPECT_EQ(web::not_passed_on(std::string(50, 'a')), "\"" + std::string(40, 'a') + "\" isn't passed on");
  // Characters, not bytes: 41 two-byte letters are cut after the 40th.
  std::string wide;
  for (int i = 0; i < 41; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(web::not_passed_on(wide), "\"" + wide.substr(0, 80) + "\" isn't passed on");
}

TEST(Commands, HeartbeatNumbers) {
  using Numbers = std::array<double, 3>;
  EXPECT_EQ(web::heartbeat_numbers("pong 12.5 30 4"), (Numbers{12.5, 30, 4}));
  EXPECT_EQ(web::heartbeat_numbers("pong x 12.5 y 30 4"),
            (Numbers{12.5, 30, 4}));  // pieces that don't read are skipped
  EXPECT_FALSE(web::heartbeat_numbers("pong"));
  EXPECT_FALSE(web::heartbeat_numbers("pong 1 2"));
  EXPECT_FALSE(web::heartbeat_numbers("pong a b c"));
  EXPECT_FALSE(web::heartbeat_numbers("pong 1 2 3 4"));
  // Only the first 64 characters of the payload are read.
  EXPECT_FALSE(web::heartbeat_numbers("pong 1 2" + std::string(60, ' ') + "3"));
}

}  // namespace
