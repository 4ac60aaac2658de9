// Measured FFT plans for the layers and the delay search: the sizes, the wisdom file and the shared plans.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/engine/analyzer/measured_plans.hpp"
#include "src/engine/tf/delay.hpp"
#include "src/engine/tf/plan.hpp"
#include "tests/support/pink_noise.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using engine::analyzer::delay_search_sizes;
using engine::analyzer::delay_search_transforms;
using engine::analyzer::engine_transforms;
using engine::analyzer::MeasuredPlans;
namespace plan = engine::tf::plan;

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MeasuredPlans, SizesSpanTheNoiseAndTheLongestSweepHistory) {
  const std::vector<std::size_t> at48k = {131072, 262144, 524288};
  EXPECT_EQ(delay_search_sizes(48000), at48k);
  EXPECT_EQ(delay_search_sizes(44100), at48k);
  const std::vector<std::size_t> at96k = {262144, 524288, 1048576};
  EXPECT_EQ(delay_search_sizes(96000), at96k);
}

// The analyzer's noise layers (frames forward, envelopes and impulse responses back) are
// measured first: they run all the time. Then the search's.
TEST(MeasuredPlans, TheEngineMeasuresTheNoiseLayersThenTheDelaySearch) {
  const auto at48k = engine_transforms(48000);
  std::vector<std::pair<std::size_t, std::vector<plan::Direction>>> got;
  for (const auto& t : at48k) got.emplace_back(t.n, t.directions);
  const std::vector<plan::Direction> layer = {plan::Direction::Forward, plan::Direction::Inverse,
                                              plan::Direction::RealInverse};
  const std::vector<plan::Direction> real = {plan::Direction::RealForward, plan::Direction::RealInverse};
  const decltype(got) want = {{1024, layer}, {4096, layer}, {16384, layer}, {32768, layer},
                              {131072, real},  {262144, real},  {524288, real}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(engine_transforms(96000).front().n, 2048u);
}

TEST(MeasuredPlans, MissingUnreadableOrOversizedWisdomIsMeasuredAgainAndWritten) {
  // Each case its own sizes: wisdom is process-wide, so a size measured once is known after.
  const struct {
    const char* what;
    std::string file;  // none written when empty
    std::size_t size;
    std::vector<plan::Direction> directions;
  } cases[] = {{"no file", "", 64, {plan::Direction::RealForward, plan::Direction::RealInverse}},
               {"not FFTW's", "(fftw-3.3 garbage", 128, {plan::Direction::Forward}},
               {"too large",
                std::string(engine::analyzer::MOST_WISDOM_BYTES + 1, ' '),
                256,
                {plan::Direction::RealForward, plan::Direction::RealInverse}}};
  for (const auto& c : cases) {
    test_support::TempFolder dir("korvane-wisdom");
    const auto file = dir.path / engine::analyzer::WISDOM_FILE;
    if (!c.file.empty()) std::ofstream(file, std::ios::binary) << c.file;
    for (const auto d : c.directions)
      EXPECT_EQ(plan::best(c.size, d)->rigor(), plan::Rigor::Estimate) << c.what;
    MeasuredPlans planner(file, {{c.size, c.directions}});
    planner.wait();
    for (const auto d : c.directions)
      EXPECT_EQ(plan::best(c.size, d)->rigor(), plan::Rigor::Measure) << c.what;
    const std::string wisdom = contents(file);
    EXPECT_TRUE(wisdom.starts_with("(fftw-3.3")) << c.what << ": " << wisdom.substr(0, 40);
    EXPECT_EQ(wisdom, plan::export_wisdom()) << c.what;
  }
}

TEST(MeasuredPlans, KnownWisdomLeavesTheFileAsItIsAndTheSearchFindsTheSameDelay) {
  test_support::TempFolder dir("korvane-wisdom");
  const auto file = dir.path / engine::analyzer::WISDOM_FILE;
  const auto ref = test_support::pink(3000, 1);
  std::vector<float> mic(ref.size(), 0.0f);
  for (std::size_t i = 40; i < mic.size(); ++i) mic[i] = 0.5f * ref[i - 40];
  const auto estimated = engine::tf::find_delay(mic, ref, 48000.0f);  // n = 8192

  { MeasuredPlans(file, {delay_search_transforms(8192)}).wait(); }
  const std::string first = contents(file);
  ASSERT_FALSE(first.empty());
  // Wisdom already held: nothing new to write (a changed file would show it).
  std::ofstream(file, std::ios::binary | std::ios::app) << " ";
  { MeasuredPlans(file, {delay_search_transforms(8192)}).wait(); }
  EXPECT_EQ(contents(file), first + " ");

  ASSERT_EQ(plan::best(8192, plan::Direction::RealForward)->rigor(), plan::Rigor::Measure);
  const auto measured = engine::tf::find_delay(mic, ref, 48000.0f);
  ASSERT_TRUE(estimated && measured);
  EXPECT_EQ(measured->samples, 40u);
  EXPECT_EQ(measured->samples, estimated->samples);
  EXPECT_NEAR(measured->quality, estimated->quality, 1e-3f * estimated->quality);
}

// Measuring 2^22 points takes minutes, in a process of its own: meanwhile this process
// plans on, and the planner ends at once when it is dropped.
TEST(MeasuredPlans, MeasuringLeavesFftwFreeAndEndsAtOnce) {
  using std::chrono::steady_clock;
  test_support::TempFolder dir("korvane-wisdom");
  const std::size_t huge = std::size_t{1} << 22;
  const auto start = steady_clock::now();
  {
    MeasuredPlans planner(dir.path / engine::analyzer::WISDOM_FILE, {delay_search_transforms(huge)});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = steady_clock::now();
    const plan::Plan other(4103, plan::Direction::RealForward);  // new, so FFTW's planner is needed
    EXPECT_LT(steady_clock::now() - before, std::chrono::seconds(1)) << "waited for the measuring";
  }
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5)) << "the planner waited for the measuring";
  EXPECT_EQ(plan::best(huge, plan::Direction::RealForward)->rigor(), plan::Rigor::Estimate);
  EXPECT_FALSE(std::filesystem::exists(dir.path / engine::analyzer::WISDOM_FILE));
}

}  // namespace
