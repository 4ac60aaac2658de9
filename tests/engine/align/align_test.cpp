// Alignment of two sources at one position and over several positions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "src/engine/align/align.hpp"
#include "src/engine/align/multi.hpp"
#include "src/engine/align/pick.hpp"
#include "src/engine/align/points.hpp"
#include "src/engine/tf/grid.hpp"

namespace {

using namespace engine::align;
using engine::tf::GridValue;
using engine::trace::Trace;
using C = std::complex<float>;

const auto& grid = engine::tf::point_freq();
constexpr float FS = 48000;
constexpr float SAMPLE_MS = 1000.0f / FS;

// A measured-looking response: the level wanders by a few dB and the phase by a fraction of a
// turn around a short group delay.
C room(std::size_t k) {
  const double phase = -2.0 * std::numbers::pi * grid[k] * 0.0003 + 0.4 * std::sin(0.05 * k);
  return C(std::polar(0.5 + 0.25 * std::sin(0.11 * k), phase));
}

// The room response delayed by `ms`, times `gain` (negative inverts), at confidence 0.9.
Trace source(float ms, float gain = 1.0f, std::uint64_t delay_samples = 0, std::string position = "FOH") {
  std::vector<GridValue> v(240);
  for (std::size_t k = 0; k < 240; ++k)
    v[k] = {gain * room(k) * C(std::polar(1.0, -2.0 * std::numbers::pi * grid[k] * ms / 1000.0)), 0.9f};
  Trace t = Trace::make("T", static_cast<std::uint32_t>(FS), delay_samples, v, 0.5f);
  t.position = std::move(position);
  return t;
}

// Level per grid point given by `db(k)`, zero phase, confidence 1.
template <class Db>
Trace levels(Db db) {
  std::vector<GridValue> v(240);
  for (std::size_t k = 0; k < 240; ++k) v[k] = {C(std::pow(10.0f, db(k) / 20.0f), 0), 1.0f};
  return Trace::make("L", static_cast<std::uint32_t>(FS), 0, v, 0.5f);
}

float sum_gain_db(float g) { return 10.0f * std::log10((1 + g) * (1 + g) / (1 + g * g)); }

TEST(Align, FindsDelayPolarityAndLevel) {
  const float minus_4_db = std::pow(10.0f, -4.0f / 20.0f);
  struct Case {
    const char* what;
    Trace b;
    float delay_ms;
    bool flip;
    float level;  // B's level against A's
  };
  const Case cases[] = {
      {"identical", source(0), 0, false, 1},
      {"inverted copy", source(0, -1), 0, true, 1},
      {"B late 1.5 ms, inverted, -4 dB", source(1.5f, -minus_4_db), -1.5f, true, minus_4_db},
      {"B early 1.5 ms", source(-1.5f, 0.7f), 1.5f, false, 0.7f},
      // The same lateness held as a stored bulk delay instead of in the response.
      {"B's bulk delay 72 samples", source(0, -minus_4_db, 72), -1.5f, true, minus_4_db},
  };
  const Trace a = source(0);
  for (const Case& c : cases) {
    const auto got = align(a, c.b);
    ASSERT_TRUE(got) << c.what;
    EXPECT_NEAR(got->delay_ms, c.delay_ms, SAMPLE_MS * 1.01f) << c.what;
    EXPECT_EQ(got->flip, c.flip) << c.what;
    EXPECT_NEAR(got->gain_db, sum_gain_db(c.level), 0.01f) << c.what;
    EXPECT_LT(got->loss_db, 0.0f) << c.what;
    EXPECT_GT(got->tolerance_ms, 0.0f) << c.what;
    EXPECT_EQ(got->count, 240u) << c.what;
    EXPECT_FALSE(got->at_limit) << c.what;
    // Moved into line, B adds its level to A's at every point.
    ASSERT_EQ(got->points.size(), 240u);
    for (std::size_t k = 0; k < 240; k += 17)
      EXPECT_NEAR(got->points[k].mag_db, 20.0f * std::log10(std::abs(room(k)) * (1 + c.level)), 0.01f)
          << c.what << " point " << k;
  }
}

TEST(Align, IdenticalTracesSumThreeDecibelsAndReachTheLimit) {
  const auto same = align(source(0), source(0));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->delay_ms, 0.0f);
  EXPECT_NEAR(same->gain_db, 3.0103f, 0.001f);
  EXPECT_EQ(same->lo_hz, grid.front());
  EXPECT_EQ(same->hi_hz, grid.back());

  const auto far = align(source(0), source(40));
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->delay_ms, -40.0f, 0.001f);
  EXPECT_TRUE(far->at_limit);
}

TEST(Align, OverlapTriesTenFifteenAndTwentyDecibels) {
  const Trace flat = levels([](std::size_t) { return 0.0f; });
  // 12 dB apart everywhere: the 10 dB try finds nothing, the 15 dB try everything.
  const auto twelve = overlap(flat, levels([](std::size_t) { return -12.0f; }));
  ASSERT_TRUE(twelve);
  EXPECT_EQ(twelve->points.size(), 240u);
  EXPECT_TRUE(align(flat, levels([](std::size_t) { return -12.0f; })));
  EXPECT_FALSE(overlap(flat, levels([](std::size_t) { return -25.0f; })));

  // Only `n` neighbouring points from 100 on match: eight span about 1.22, under a third of an
  // octave, and are kept as the fallback; seven are too few.
  const auto matching = [](std::size_t n) {
    return levels([n](std::size_t k) { return k >= 100 && k < 100 + n ? 0.0f : -30.0f; });
  };
  const auto eight = overlap(flat, matching(8));
  ASSERT_TRUE(eight);
  ASSERT_EQ(eight->points.size(), 8u);
  EXPECT_EQ(eight->points.front().k, 100u);
  EXPECT_EQ(eight->lo_hz, grid[100]);
  EXPECT_EQ(eight->hi_hz, grid[107]);
  EXPECT_FALSE(overlap(flat, matching(7)));

  Trace other_rate = source(0);
  other_rate.fs = 44100;
  EXPECT_FALSE(overlap(source(0), other_rate));
  EXPECT_FALSE(align(source(0), other_rate));
}

TEST(Align, CallerErrorsGiveNoAlignment) {
  Trace short_values = source(0);
  short_values.h.resize(239);
  Trace short_conf = source(0);
  short_conf.confidence.resize(120);
  Trace no_rate_a = source(0);
  Trace no_rate_b = source(1);
  no_rate_a.fs = no_rate_b.fs = 0;
  EXPECT_FALSE(align(source(0), short_values));
  EXPECT_FALSE(align(short_conf, source(0)));
  EXPECT_FALSE(align(no_rate_a, no_rate_b));
  // The point lists stay within what the traces hold.
  EXPECT_EQ(confident(source(0), short_conf).size(), 120u);

  const std::vector<TracePair> pairs{{source(0), source(1)}};
  EXPECT_TRUE(align_multi_in(40, pairs, {}));
  EXPECT_FALSE(align_multi_in(-1, pairs, {}));
  EXPECT_FALSE(align_multi_in(40, pairs, {std::numeric_limits<float>::quiet_NaN(), 1, Polarity::Normal}));
  EXPECT_FALSE(align_multi_in(40, std::vector<TracePair>{{no_rate_a, no_rate_b}}, {}));
  EXPECT_FALSE(align_multi_in(40, std::vector<TracePair>{{source(0), short_values}}, {}));
  EXPECT_FALSE(align_multi_in(40, {}, {}));
  // A window reaching nowhere inside the limit leaves no delay to try.
  EXPECT_FALSE(align_multi_in(40, pairs, {5, -1, Polarity::Normal}));
}

TEST(AlignMulti, OneDelayOverPositionsWithLossPerPosition) {
  // B is 1 ms late at the first two positions; the third has no overlap and is left out.
  Trace silent = source(0, 1, 0, "Balcony");
  for (float& c : silent.confidence) c = 0.1f;
  const std::vector<TracePair> pairs{{source(0, 1, 0, "FOH"), source(1, -1, 0, "FOH")},
                                     {source(0, 1, 0, "Side"), source(1, -0.5f, 0, "Side")},
                                     {silent, source(1)}};
  const auto all = align_multi_in(40, pairs, {});
  ASSERT_TRUE(all);
  EXPECT_NEAR(all->delay_ms, -1.0f, SAMPLE_MS * 1.01f);
  EXPECT_TRUE(all->flip);
  ASSERT_EQ(all->positions.size(), 2u);
  EXPECT_EQ(all->positions[0].first, "FOH");
  EXPECT_EQ(all->positions[1].first, "Side");
  for (const auto& [name, loss] : all->positions) EXPECT_NEAR(loss, 0.0f, 0.01f) << name;

  // Held to normal polarity within +-2 ms of -1 ms, the inverted source cannot be summed well:
  // the answer keeps the polarity it was given and each position gives up against its best.
  const auto held = align_multi_in(40, pairs, {-1.0f, 2.0f, Polarity::Normal});
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->flip);
  EXPECT_GE(held->delay_ms, -3.0f - SAMPLE_MS);
  EXPECT_LE(held->delay_ms, 1.0f + SAMPLE_MS);
  for (const auto& [name, loss] : held->positions) EXPECT_LT(loss, -1.0f) << name;

  // Positions that disagree: the common delay costs at least one of them something.
  const std::vector<TracePair> apart{{source(0, 1, 0, "FOH"), source(1)},
                                     {source(0, 1, 0, "Side"), source(1.3f)}};
  const auto split = align_multi_in(40, apart, {});
  ASSERT_TRUE(split);
  EXPECT_GE(split->delay_ms, -1.3f - SAMPLE_MS);
  EXPECT_LE(split->delay_ms, -1.0f + SAMPLE_MS);
  EXPECT_LT(std::min(split->positions[0].second, split->positions[1].second), 0.0f);
  for (const auto& [name, loss] : split->positions) EXPECT_LE(loss, 0.0f) << name;
}

}  // namespace

namespace engine::align {
void PrintTo(const Candidate& c, std::ostream* os) {
  *os << "(d " << c.d << (c.flip ? " inverted" : " normal") << " score " << c.score << " coherence "
      << c.coherence << ")";
}
}  // namespace engine::align

namespace {

TEST(AlignPick, ChoosesAmongLocalMaximaNearTheBest) {
  struct Case {
    const char* what;
    std::vector<Candidate> candidates;
    std::optional<Candidate> want;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"most coherent of those near the best",
       {{-1, false, 10, 0.5f}, {0, false, 8.0f, 0.1f}, {1, false, 9.5f, 0.9f}},
       Candidate{1, false, 9.5f, 0.9f}},
      {"below -0.5 dB of the best does not count, however coherent",
       {{-1, false, 10, 0.5f}, {0, false, 8.0f, 0.9f}, {1, false, 7.0f, 0.9f}},
       Candidate{-1, false, 10, 0.5f}},
      {"no local maximum: its neighbour of the same polarity is higher",
       {{0, false, 9.6f, 0.9f}, {1, false, 10, 0.2f}, {2, false, 9.7f, 0.3f}},
       Candidate{1, false, 10, 0.2f}},
      {"equal coherence at -d and +d: the later one",
       {{-3, false, 10, 0.8f}, {-2, false, 5, 0.1f}, {2, false, 5, 0.1f}, {3, false, 10, 0.8f}},
       Candidate{3, false, 10, 0.8f}},
      {"equal coherence: the smaller delay",
       {{-1, false, 10, 0.8f}, {0, false, 5, 0.1f}, {4, false, 10, 0.8f}},
       Candidate{-1, false, 10, 0.8f}},
      {"equal in all but polarity: normal",
       {{2, true, 10, 0.8f}, {2, false, 10, 0.8f}},
       Candidate{2, false, 10, 0.8f}},
  };
  for (const Case& c : cases) EXPECT_EQ(pick(c.candidates), c.want) << c.what;
}

}  // namespace
