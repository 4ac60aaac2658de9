// Saving and loading a project of 100 measured traces with four analysis layers each: the
// disk thread's work for one save (encode, compress, atomic write with its syncs) and the
// reader's for one open. The file size is reported with each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "api/client/write_atomic.hpp"
#include "src/engine/trace/project_file.hpp"
#include "src/engine/trace/session.hpp"

namespace {

namespace fs = std::filesystem;
using engine::trace::Session;
using engine::trace::Trace;

// One layer of a loudspeaker-like response: band-passed, delayed, with a little ripple.
engine::trace::LayerSpectrum layer(std::uint64_t n, float delay_ms, float ripple) {
  engine::trace::LayerSpectrum s{n, std::vector<engine::tf::GridValue>(n / 2)};
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double f = double(k) * 48000.0 / double(n);
    const double mag = (1.0 + ripple * std::sin(f / 300.0)) / std::sqrt(1.0 + std::pow(60.0 / (f + 1.0), 4)) /
                       std::sqrt(1.0 + std::pow(f / 14000.0, 4));
    s.bins[k] = {std::polar(float(mag), float(-2.0 * M_PI * f * delay_ms / 1000.0)), float(0.6 + 0.4 * mag)};
  }
  return s;
}

const Session& project() {
  static const Session s = [] {
    Session s;
    for (int i = 0; i < 100; ++i) {
      std::vector<engine::trace::LayerSpectrum> layers;
      for (std::uint64_t n : {32768u, 16384u, 4096u, 1024u})
        layers.push_back(layer(n, 1.0f + 0.13f * float(i), 0.05f * float(i % 7)));
      Trace t = Trace::from_layers("Trace " + std::to_string(i), 48000, 48u * std::uint64_t(i), layers,
                                   std::vector<float>(240, 0.25f), 0.3f);
      t.source = "Source " + std::to_string(i % 8);
      t.position = "Position " + std::to_string(i % 5 + 1);
      t.id = std::uint32_t(i + 1);
      if (std::find(s.sources.begin(), s.sources.end(), t.source) == s.sources.end())
        s.sources.push_back(t.source);
      s.traces.push_back(std::move(t));
    }
    s.position = "Position 1";
    return s;
  }();
  return s;
}

// A temporary folder of the benchmark's own, removed at exit.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "korvane-bench-project-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

void save(benchmark::State& state) {
  const Session& s = project();
  const fs::path file = folder() / "Show.kvproject";
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = engine::trace::encode_project(s);
    if (!bytes || !api::client::write_atomic(file, std::as_bytes(std::span(*bytes)))) {
      state.SkipWithError("save failed");
      return;
    }
    size = bytes->size();
  }
  state.counters["file_bytes"] = double(size);
}

void load(benchmark::State& state) {
  const fs::path file = folder() / "Load.kvproject";
  auto bytes = engine::trace::encode_project(project());
  if (!bytes || !api::client::write_atomic(file, std::as_bytes(std::span(*bytes)))) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    auto s = Session::try_read(file);
    if (!s) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(s->traces.size());
  }
  state.counters["file_bytes"] = double(bytes->size());
}

BENCHMARK(save)->Name("save_100_traces")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(load)->Name("load_100_traces")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
