// Cost of the real-time callbacks: ns per 512-frame buffer for the capture
// conversion of each sample format and for the generator's render callback.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/sample.hpp"
#include "src/engine/capture/callback.hpp"
#include "src/engine/generator/render.hpp"

namespace {

constexpr std::size_t frames = 512;
constexpr std::size_t channels = 2;

void capture(benchmark::State& state, audio::SampleFormat f) {
  // A stereo buffer of a sine in the device's format: microphone on 0, reference on 1.
  std::vector<std::byte> buf(frames * channels * audio::sample_bytes(f));
  audio::sample::dispatch(f, [&]<audio::SampleFormat F>() {
    for (std::size_t i = 0; i < frames * channels; ++i)
      audio::sample::write<F>(buf.data() + i * audio::sample_bytes(F), 0.5f * std::sin(0.01f * float(i)));
  });
  const std::size_t cap = 48000 * 10;
  auto shared = std::make_shared<engine::capture::Shared>(cap + cap / 10, cap + cap / 10);
  auto cb = *engine::capture::input_callback(f, {shared, channels, 0, 1, cap});
  for (auto _ : state) {
    cb(buf.data(), frames * channels);  // starts again by itself past 10 s, as with no consumer
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * frames));
}

void render(benchmark::State& state, engine::generator::Signal signal, audio::SampleFormat f) {
  namespace gen = engine::generator;
  gen::RenderState s;
  gen::GenParams p{1000, 4, -10, signal};
  s.channel_mask = {1, 1};
  s.generator = gen::Generator::start(48000, p);
  s.params = std::make_shared<gen::SharedParams>();
  s.params->params = p;
  s.tap_dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  s.channels = channels;
  s.tap = std::make_shared<gen::Tap>();
  s.tap->samples.reserve(48000 * 11);
  s.pending.reserve(48000);
  s.tap_cap = 48000 * 10;
  auto cb = *gen::render_callback(f, std::move(s));
  std::vector<std::byte> buf(frames * channels * audio::sample_bytes(f));
  for (auto _ : state) {
    cb(buf.data(), frames * channels);  // with the tap, emptied past 10 s
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * frames));
}

const bool registered = [] {
  for (auto f : audio::pcm_formats)
    benchmark::RegisterBenchmark(("capture_512/" + std::string(audio::format_name(f))).c_str(), capture, f);
  using engine::generator::Signal;
  const std::pair<Signal, const char*> signals[] = {
      {Signal::Sine, "Sine"}, {Signal::Pink, "Pink"}, {Signal::Sweep, "Sweep"}, {Signal::Chirp, "Chirp"}};
  for (auto [sig, name] : signals)
    for (auto f : {audio::SampleFormat::F32, audio::SampleFormat::I24})
      benchmark::RegisterBenchmark(
          ("render_512/" + std::string(name) + "/" + std::string(audio::format_name(f))).c_str(), render, sig,
          f);
  return true;
}();

}  // namespace
