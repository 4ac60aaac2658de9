/*
 * Checks on real files in temporary folders how log lines are split by day, how old logs are
 * pruned and how the queued writer hands its lines on. The DailyFile tests pass a made-up time
 * with each line, so a day change needs no waiting. The FileWriter tests push stamped lines into a
 * queue that a started writer empties into such a file. They stop or destroy the writer before
 * reading, because until then lines may still be queued.
 */
#include "src/logging/daily_file.hpp"
#include "src/logging/file_writer.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "tests/logging/run.hpp"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace testing_run;

namespace {

// Built on sys_days, which counts in UTC, so the time zone of the machine running the tests cannot
// shift a line to another day.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} + milliseconds{ms};
}

void write_line(logging::DailyFile& file, system_clock::time_point time, std::string_view line) {
  file.write(time, line);
}

}  // namespace

TEST(DailyFile, LinesAfterUtcMidnightBeginTheNextDaysFile) {
  TempFolder tmp;
  auto sink = logging::DailyFile::open(tmp.path, "korvane-engine", utc(2026, 3, 1, 23, 59, 59));
  ASSERT_TRUE(sink);
  write_line(*sink, utc(2026, 3, 1, 23, 59, 59, 500), "before midnight\n");
  // One millisecond past midnight is enough: the stamp passed in, not the clock, moves the sink to
  // the file of 2 March.
  write_line(*sink, utc(2026, 3, 2, 0, 0, 0, 1), "after midnight\n");
  write_line(*sink, utc(2026, 3, 2, 0, 0, 1), "still the second\n");

  EXPECT_EQ(names_in(tmp.path),
            (std::vector<std::string>{"korvane-engine.2026-03-01.log", "korvane-engine.2026-03-02.log"}));
  EXPECT_EQ(read_file(tmp.path / "korvane-engine.2026-03-01.log"), "before midnight\n");
  EXPECT_EQ(read_file(tmp.path / "korvane-engine.2026-03-02.log"), "after midnight\nstill the second\n");

  // A day's file that exists is appended to.
  auto again = logging::DailyFile::open(tmp.path, "korvane-engine", utc(2026, 3, 2, 12, 0, 0));
  write_line(*again, utc(2026, 3, 2, 12, 0, 0), "restarted\n");
  EXPECT_EQ(read_file(tmp.path / "korvane-engine.2026-03-02.log"),
            "after midnight\nstill the second\nrestarted\n");
}

// Lines reach the queue in lock order, not stamp order: one stamped just before midnight
// can follow the first of the new day. It stays in the newer file, and nothing is pruned again.
TEST(DailyFile, ALateLineOfTheOldDayDoesNotGoBack) {
  TempFolder tmp;
  // These 14 files and the one open() begins make 15, so the change to 2 March is what brings the
  // count over the limit.
  for (int day = 1; day <= 14; ++day) {
    std::ofstream(tmp.path / fmt::format("korvane-engine.2026-02-{:02}.log", day)) << "old\n";
  }
  auto sink = logging::DailyFile::open(tmp.path, "korvane-engine", utc(2026, 3, 1, 23, 0, 0));
  ASSERT_TRUE(sink);
  write_line(*sink, utc(2026, 3, 2, 0, 0, 0, 1), "first of the day\n");
  // This stamp belongs to 1 March, but the sink has already moved on to 2 March and must not
  // reopen the older file.
  write_line(*sink, utc(2026, 3, 1, 23, 59, 59, 999), "late\n");
  write_line(*sink, utc(2026, 3, 2, 0, 0, 0, 2), "second of the day\n");

  const auto names = names_in(tmp.path);
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), "korvane-engine.2026-02-02.log");
  // open() already began this file, so it counts among the 15 although no line was written to it.
  EXPECT_EQ(read_file(tmp.path / "korvane-engine.2026-03-01.log"), "");
  EXPECT_EQ(read_file(tmp.path / "korvane-engine.2026-03-02.log"),
            "first of the day\nlate\nsecond of the day\n");
}

TEST(DailyFile, DayChangePrunesLikeAStart) {
  TempFolder tmp;
  for (int day = 1; day <= 14; ++day) {
    std::ofstream(tmp.path / fmt::format("korvane-ui.2026-02-{:02}.log", day)) << "old\n";
  }
  // The 15th file is begun now; pruning waits for the next one.
  auto sink = logging::DailyFile::open(tmp.path, "korvane-ui", utc(2026, 3, 1, 23, 0, 0));
  ASSERT_TRUE(sink);
  EXPECT_EQ(names_in(tmp.path).size(), 15u);

  // A stamp of exactly midnight already belongs to the new day. The file it begins would be the
  // 16th, so the one of 1 February goes.
  write_line(*sink, utc(2026, 3, 2, 0, 0, 0), "new day\n");
  const auto names = names_in(tmp.path);
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), "korvane-ui.2026-02-02.log");
  EXPECT_EQ(names.back(), "korvane-ui.2026-03-02.log");
}

TEST(DailyFile, UnopenableFolderGivesNoSink) {
  TempFolder tmp;
  // The folder is not created on demand: a missing one gives a null pointer, which callers have to
  // check for.
  EXPECT_EQ(logging::DailyFile::open(tmp.path / "missing", "korvane-ui", system_clock::now()), nullptr);
}

TEST(PruneLogs, OldestByCreationNotByName) {
  TempFolder tmp;
  // Created newest-name first; pauses keep the file system's creation times apart.
  for (int day = 16; day >= 1; --day) {
    // The names run against the creation order: day 16 is the oldest file here and day 1 the
    // youngest, so pruning by name would remove the wrong ones.
    std::ofstream(tmp.path / fmt::format("korvane-web.2026-01-{:02}.log", day)) << "x\n";
    std::this_thread::sleep_for(milliseconds(25));
  }
  // A file counts when its name starts with the given prefix and ends in .log. No dot is needed
  // after the prefix, so this one counts, while the ending .log.1 in the next line does not.
  std::ofstream(tmp.path / "korvane-webbed.log") << "same prefix, counted\n";
  std::ofstream(tmp.path / "korvane-web.2026-01-01.log.1") << "not counted\n";
  std::ofstream(tmp.path / "korvane-ui.2026-01-01.log") << "another role\n";

  // With a limit of 15, pruning leaves 14 counted files, which gives room for the one about to be
  // begun.
  logging::prune_logs(tmp.path, "korvane-web", 15);
  const auto names = names_in(tmp.path);
  // 17 counted files, so the three created first go.
  for (const char* gone :
       {"korvane-web.2026-01-16.log", "korvane-web.2026-01-15.log", "korvane-web.2026-01-14.log"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), gone), names.end()) << gone;
  }
  // The 14 counted files that stay, plus the two that pruning does not look at.
  EXPECT_EQ(names.size(), 14u + 2u);
  for (const char* kept : {"korvane-web.2026-01-13.log", "korvane-webbed.log", "korvane-web.2026-01-01.log.1",
                           "korvane-ui.2026-01-01.log"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end()) << kept;
  }
}

TEST(FileWriter, FullQueueDropsItsOldestLinesAndStopWritesOutTheRest) {
  TempFolder tmp;
  const auto now = system_clock::now();
  auto writer =
      std::make_shared<logging::FileWriter>(logging::DailyFile::open(tmp.path, "korvane-engine", now));
  // Queued before the writer runs, so the queue overflows by exactly five lines.
  for (std::size_t i = 0; i < logging::queue_lines + 5; ++i) writer->push(now, fmt::format("{}\n", i));
  writer->start();
  EXPECT_TRUE(writer->stop(milliseconds(100), seconds(60)));
  // A line pushed after the stop must leave no trace. The checks below would show it as one line
  // too many and as a different last line.
  writer->push(now, "after the stop\n");

  const auto names = names_in(tmp.path);
  ASSERT_EQ(names.size(), 1u);
  const auto lines = lines_of(read_file(tmp.path / names[0]));
  ASSERT_EQ(lines.size(), logging::queue_lines);
  EXPECT_EQ(lines.front(), "5");
  EXPECT_EQ(lines.back(), std::to_string(logging::queue_lines + 4));
}

TEST(FileWriter, DroppedWriterWritesOutItsQueueBeforeTheDropReturns) {
  TempFolder tmp;
  const auto now = system_clock::now();
  auto writer = std::make_unique<logging::FileWriter>(logging::DailyFile::open(tmp.path, "korvane-web", now));
  writer->start();
  for (int i = 0; i < 1000; ++i) writer->push(now, fmt::format("{}\n", i));
  // Nothing calls stop() here, so the destructor alone has to write out what is queued. The file
  // is read straight afterwards, without waiting.
  writer.reset();

  const auto names = names_in(tmp.path);
  ASSERT_EQ(names.size(), 1u);
  const auto lines = lines_of(read_file(tmp.path / names[0]));
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.back(), "999");
}
