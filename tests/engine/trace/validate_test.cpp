// Checks on traces from outside: a project file may hold FFT bins; the engine connection only
// computed traces of 240 values. Either may hold at most four layers.
#include <gtest/gtest.h>

#include <string>

#include "src/engine/trace/trace.hpp"

namespace {

using engine::trace::Layer;
using engine::trace::Trace;

// Values and confidences are counted separately so that a case can make them disagree.
Trace with(std::uint32_t fs, std::uint64_t n, std::size_t values, std::size_t confidences,
           std::vector<Layer> layers = {}) {
  Trace t;
  // The quotes in the name show that messages repeat it as it is, without escaping.
  t.name = "Sub \"B\"";
  t.fs = fs;
  t.n = n;
  t.h.assign(values, {1.0f, 0.0f});
  t.confidence.assign(confidences, 1.0f);
  t.layers = std::move(layers);
  return t;
}

// The number of samples is given apart from the size so that a case can break the rule tying them
// together.
Layer layer(std::uint64_t n, std::size_t samples) { return {n, 1.0f, std::vector<std::int16_t>(samples)}; }

// Both errors are compared as whole strings, so a case also fixes which check reports first.
struct Case {
  std::string_view what;
  Trace trace;
  std::string file_error;      // empty: passes validate
  std::string received_error;  // empty: passes validate_received
};

TEST(TraceValidate, RefusesWhatCannotBeShownOrReanalysed) {
  // The start shared by the messages, with the quotes of the name left unescaped.
  const std::string name = "trace \"Sub \"B\"\": ";
  // At 48 kHz each layer holds half its size plus 48 samples: 16384 + 48 = 16432, down to 512 + 48
  // = 560. These counts fit that rate alone; at 96 kHz a layer of 1024 needs 512 + 96 = 608.
  const std::vector<Layer> four = {layer(32768, 16432), layer(16384, 8240), layer(4096, 2096),
                                   layer(1024, 560)};
  // The fifth layer is valid in itself, so the count is what gets refused.
  std::vector<Layer> five = four;
  five.push_back(layer(1024, 560));
  // The size is checked before the counts: 8388609 with no values is reported as a size. A
  // transform must also be longer than the millisecond before time zero, so 256 points pass at 48
  // kHz, where that is 48 samples, but not at 256 kHz, where it takes all 256. A layer of 128 at
  // 96 kHz fails because 64 + 96 samples exceed its size.
  const Case cases[] = {
      {"computed", with(48000, 0, 240, 240, four), "", ""},
      {"rate 0", with(0, 0, 240, 240), name + "sample rate 0", name + "sample rate 0"},
      {"highest rate", with(1'000'000, 0, 240, 240), "", ""},
      {"rate too high", with(1'000'001, 0, 240, 240), name + "sample rate 1000001",
       name + "sample rate 1000001"},
      {"smallest fft", with(48000, 256, 128, 128), "", name + "FFT size 256"},
      {"fft without the millisecond", with(256000, 256, 128, 128), name + "FFT size 256",
       name + "FFT size 256"},
      {"largest fft", with(48000, 8'388'608, 4'194'304, 4'194'304), "", name + "FFT size 8388608"},
      {"fft too large", with(48000, 8'388'609, 0, 0), name + "FFT size 8388609", name + "FFT size 8388609"},
      {"fft too small", with(48000, 255, 127, 127), name + "FFT size 255", name + "FFT size 255"},
      {"short grid", with(48000, 0, 239, 239), name + "239 values and 239 confidences, expected 240",
       name + "239 values and 239 confidences, expected 240"},
      {"long grid", with(48000, 0, 241, 240), name + "241 values and 240 confidences, expected 240",
       name + "241 values and 240 confidences, expected 240"},
      {"bins not matching the fft", with(48000, 1024, 512, 511),
       name + "512 values and 511 confidences, expected 512",
       name + "512 values and 511 confidences, expected 512"},
      {"a layer longer than its fft", with(48000, 0, 240, 240, {layer(1024, 1025)}),
       name + "layer of 1024 with 1025 samples", name + "layer of 1024 with 1025 samples"},
      {"a layer without the millisecond", with(96000, 0, 240, 240, {layer(32768, 16480), layer(128, 10)}),
       name + "layer of 128 with 10 samples", name + "layer of 128 with 10 samples"},
      {"a layer of size 0", with(48000, 0, 240, 240, {layer(0, 0)}), name + "layer of 0 with 0 samples",
       name + "layer of 0 with 0 samples"},
      {"five layers", with(48000, 0, 240, 240, five), name + "5 layers, expected at most 4",
       name + "5 layers, expected at most 4"},
      // A layer holds the millisecond before time zero and half its size, as the analysis keeps
      // them: its size follows the samples present.
      {"a layer declaring more than it holds", with(48000, 0, 240, 240, {layer(8'388'608, 0)}),
       name + "layer of 8388608 with 0 samples", name + "layer of 8388608 with 0 samples"},
      {"a layer one sample short", with(48000, 0, 240, 240, {layer(1024, 559)}),
       name + "layer of 1024 with 559 samples", name + "layer of 1024 with 559 samples"},
      {"the largest layer", with(48000, 0, 240, 240, {layer(8'388'608, 4'194'352)}), "", ""},
      {"a layer at another rate", with(96000, 0, 240, 240, {layer(1024, 608)}), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    const auto file = c.trace.validate();
    // The error may be read only when there is one, hence the test first; success is mapped to the
    // empty string used in the table.
    EXPECT_EQ(file.has_value() ? "" : file.error(), c.file_error);
    // Both checks run on the same trace, so a case shows where they differ: FFT bins that a file
    // may hold are refused from the connection.
    const auto received = c.trace.validate_received();
    EXPECT_EQ(received.has_value() ? "" : received.error(), c.received_error);
  }
}

}  // namespace
