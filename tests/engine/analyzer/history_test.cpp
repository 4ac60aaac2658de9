// Pairing the microphone and reference streams and keeping a bounded history of both.
#include <gtest/gtest.h>

#include <numeric>

#include "src/engine/analyzer/history.hpp"

namespace an = engine::analyzer;

namespace {

std::vector<float> ramp(float from, std::size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

}  // namespace

TEST(History, PairsAtTheFirstSamplesByDroppingTheLead) {
  an::History h(1000);
  // The reference starts 100 samples earlier: reference sample 100 + k is microphone sample k.
  auto step = h.append(ramp(0, 50), ramp(-100, 150));
  EXPECT_TRUE(step.paired_now);
  EXPECT_EQ(step.lead, 100);
  ASSERT_EQ(step.mic.size(), 50u);
  EXPECT_EQ(std::vector<float>(step.ref.begin(), step.ref.end()), ramp(0, 50));
  EXPECT_EQ(std::vector<float>(step.mic.begin(), step.mic.end()), ramp(0, 50));

  // Later passes are not paired again; an unequal pass leaves the surplus for the next.
  step = h.append(ramp(50, 30), ramp(50, 10));
  EXPECT_FALSE(step.paired_now);
  EXPECT_EQ(std::vector<float>(step.mic.begin(), step.mic.end()), ramp(50, 10));
  step = h.append({}, ramp(60, 20));
  EXPECT_EQ(std::vector<float>(step.mic.begin(), step.mic.end()), ramp(60, 20));
  EXPECT_EQ(std::vector<float>(step.ref.begin(), step.ref.end()), ramp(60, 20));
  EXPECT_EQ(h.mic().size(), 80u);
  EXPECT_FALSE(h.full());
}

TEST(History, KeepsTheLastLengthSamplesOfBoth) {
  an::History h(100);
  for (int pass = 0; pass < 20; ++pass) {
    auto step = h.append(ramp(float(pass * 30), 30), ramp(float(pass * 30), 30));
    EXPECT_EQ(step.mic.size(), 30u);
  }
  EXPECT_TRUE(h.full());
  ASSERT_EQ(h.mic().size(), 100u);
  EXPECT_EQ(std::vector<float>(h.mic().begin(), h.mic().end()), ramp(500, 100));
  EXPECT_EQ(std::vector<float>(h.ref().begin(), h.ref().end()), ramp(500, 100));
  // A pass longer than the history still reaches the layers whole.
  auto step = h.append(ramp(600, 250), ramp(600, 250));
  EXPECT_EQ(step.mic.size(), 250u);
  EXPECT_EQ(h.mic().front(), 750.0f);
}

TEST(History, AStreamThatStandsStillForTheWholeWindowStartsThePairingAgain) {
  an::History h(100);
  h.append(ramp(0, 10), ramp(0, 10));
  an::History::Step step;
  for (int pass = 0; pass < 10 && !step.repaired; ++pass) step = h.append(ramp(10 + 20.0f * pass, 20), {});
  EXPECT_TRUE(step.repaired);
  EXPECT_TRUE(h.mic().empty());
  step = h.append(ramp(0, 5), ramp(0, 8));
  EXPECT_TRUE(step.paired_now);
  EXPECT_EQ(step.lead, 3);
  EXPECT_EQ(step.mic.size(), 5u);
}
