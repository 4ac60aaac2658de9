// The layer sets of a run: noise layers by sample rate, sweep and chirp layers with their
// harmonic offsets, averaging lengths and the history length.
#include <gtest/gtest.h>

#include "src/engine/analyzer/layers.hpp"
#include "src/engine/analyzer/run.hpp"

namespace an = engine::analyzer;
using engine::wire::Signal;

namespace {

std::vector<std::size_t> sizes(const an::LayerSet& set) {
  std::vector<std::size_t> out;
  for (const auto& l : set.layers) out.push_back(l.size);
  return out;
}

std::vector<std::size_t> averaging(const an::LayerSet& set) {
  std::vector<std::size_t> out;
  for (const auto& l : set.layers) out.push_back(l.avg_frames);
  return out;
}

// The same signal, rate and sweep length go to both the shape and the layers, so the two cannot
// disagree. The default 3 s of averaging is 144000 samples at 48 kHz, the basis of the frame
// counts below, and 0.7 comes back as each accumulator's threshold.
an::LayerSet layers_for(bool generator, Signal signal, std::uint32_t fs, float sweep_secs = 4,
                        float average_secs = 3) {
  return an::build_layers(an::shape_of(generator, signal, fs, sweep_secs), signal, fs, sweep_secs,
                          average_secs, 0.7f);
}

}  // namespace

TEST(Layers, NoiseLayersScaleWithTheSampleRate) {
  struct Case {
    std::uint32_t fs;
    std::vector<std::size_t> sizes;
    std::size_t history;
  };
  // 44.1 and 48 kHz share one set of sizes; from there each doubling of the rate doubles every
  // size. The history is twice the longest layer.
  const Case cases[] = {
      {44100, {32768, 16384, 4096, 1024}, 65536},
      {48000, {32768, 16384, 4096, 1024}, 65536},
      {96000, {65536, 32768, 8192, 2048}, 131072},
      {192000, {131072, 65536, 16384, 4096}, 262144},
  };
  for (const auto& c : cases) {
    // With the generator off the signal is ignored: asking for a sweep here must still give the
    // four noise layers.
    const auto set = layers_for(false, Signal::Sweep, c.fs);
    EXPECT_EQ(sizes(set), c.sizes) << c.fs;
    EXPECT_FALSE(set.shape.single);
    EXPECT_EQ(an::history_length(set.shape, c.fs), c.history) << c.fs;
    ASSERT_EQ(set.accumulators.size(), 4u);
    // Accumulators run parallel to the layers, index by index.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(set.accumulators[i].size, c.sizes[i]);
      EXPECT_EQ(set.accumulators[i].target, 2.0f * float(set.layers[i].avg_frames));
      EXPECT_EQ(set.accumulators[i].threshold, 0.7f);
      EXPECT_TRUE(set.layers[i].harmonic_offsets.empty());
      EXPECT_FALSE(set.layers[i].sweep);
    }
  }
  // The counts equal 144000 samples over half the layer size, rounded up: 144000 / 2048 = 70.3
  // gives 71.
  EXPECT_EQ(averaging(layers_for(true, Signal::Pink, 48000)), (std::vector<std::size_t>{9, 18, 71, 282}));
  EXPECT_EQ(sizes(layers_for(true, Signal::Sine, 48000)).size(), 4u);
  EXPECT_EQ(sizes(layers_for(false, Signal::Chirp, 48000)).size(), 4u);  // nothing plays it
}

TEST(Layers, ASweepOrChirpGetsOneLayerPerPeriod) {
  const auto sweep = layers_for(true, Signal::Sweep, 48000, 4);
  ASSERT_EQ(sizes(sweep), (std::vector<std::size_t>{192000}));
  const auto& layer = sweep.layers.front();
  // 144000 / 192000 is less than one frame, yet two are averaged.
  EXPECT_EQ(layer.avg_frames, 2u);
  EXPECT_EQ(layer.hop, 192000u);
  EXPECT_TRUE(layer.sweep);
  EXPECT_TRUE(std::all_of(layer.window.begin(), layer.window.end(), [](float w) { return w == 1.0f; }));
  // The offsets match size x ln(n) / ln(1000) for n = 2 to 5, cut to whole samples: 192000 x
  // 0.10034 = 19265.9 gives 19265.
  EXPECT_EQ(layer.harmonic_offsets, (std::vector<std::size_t>{19265, 30535, 38531, 44734}));
  EXPECT_EQ(an::history_length(sweep.shape, 48000), 216000u);
  EXPECT_EQ(sweep.accumulators.front().target, 4.0f);

  const auto chirp = layers_for(true, Signal::Chirp, 48000);
  EXPECT_EQ(sizes(chirp), (std::vector<std::size_t>{24000}));
  // These fit the same formula with 4800 samples, not the 24000 of the whole period.
  EXPECT_EQ(chirp.layers.front().harmonic_offsets, (std::vector<std::size_t>{481, 763, 963, 1118}));
  EXPECT_EQ(chirp.layers.front().avg_frames, 6u);             // 144000 / 24000
  EXPECT_EQ(an::history_length(chirp.shape, 48000), 65536u);  // 48000 raised to the noise window

  // A sweep shorter than 0.1 s (or NaN) plays 0.1 s; long sweeps reach the 4.5 s cap of the history.
  EXPECT_EQ(an::shape_of(true, Signal::Sweep, 48000, 0.01f).period, 4800u);
  // NaN compares false with everything, so a plain lower bound could let it through.
  EXPECT_EQ(an::shape_of(true, Signal::Sweep, 48000, NAN).period, 4800u);
  EXPECT_EQ(an::history_length(an::shape_of(true, Signal::Sweep, 48000, 10), 48000), 216000u);
}

TEST(Layers, HistoryBoundsThatCrossTakeTheUpperOne) {
  // At 8 kHz the noise window (65536) is longer than 4.5 s (36000).
  EXPECT_EQ(an::history_length(an::shape_of(true, Signal::Chirp, 8000, 4), 8000), 36000u);
  // 4.5 s is 63000 samples here, still under 65536, so the cap wins; at 14700 Hz it is 66150 and
  // the bounds are in order again, 1 s being raised to the lower and 10 s cut to the upper.
  EXPECT_EQ(an::history_length(an::shape_of(true, Signal::Sweep, 14000, 4), 14000), 63000u);
  EXPECT_EQ(an::history_length(an::shape_of(true, Signal::Sweep, 14700, 1), 14700), 65536u);
  EXPECT_EQ(an::history_length(an::shape_of(true, Signal::Sweep, 14700, 10), 14700), 66150u);
}

TEST(Layers, ASweepTooLongToHoldEndsTheRun) {
  // 21.8 s is about 4185600 samples and passes; 30 s is 5760000 and does not.
  EXPECT_FALSE(an::too_long(an::shape_of(true, Signal::Sweep, 192000, 21.8f), 192000));
  const auto end = an::too_long(an::shape_of(true, Signal::Sweep, 192000, 30), 192000);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->status, "Sweep too long to analyse at 192000 Hz, pick a shorter one");
  EXPECT_TRUE(end->warning);
  EXPECT_FALSE(end->lost);
}
