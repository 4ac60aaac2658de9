// Saving and loading a show's project: 100 (and 500) measured traces with four analysis layers each and
// the noise floor of a real room (-80 dB) in their impulse responses. A save is the disk
// thread's work (encode, compress, atomic write with its syncs), a load the reader's for one
// open. The folder lies on the real file system (/var/tmp, or KORVANE_BENCH_DIR), as the
// configuration folder does, since a memory file system makes the syncs free.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/client/write_atomic.hpp"
#include "src/engine/trace/project_file.hpp"
#include "src/engine/trace/session.hpp"
#include "tests/support/demo_project.hpp"

namespace {

namespace fs = std::filesystem;
using engine::trace::Session;

const Session& project(int traces = 100) {
  static const Session s100 = demo::show(100);
  if (traces == 100) return s100;
  static const Session s500 = demo::show(500);
  return s500;
}

// A folder of the benchmark's own, removed at exit.
struct Folder {
  fs::path path;
  Folder() {
    const char* base = std::getenv("KORVANE_BENCH_DIR");
    std::string pattern =
        (fs::path(base != nullptr ? base : "/var/tmp") / "korvane-bench-project-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

void save(benchmark::State& state) {
  const Session& s = project(int(state.range(0)));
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

// The floor of a save: the atomic write, with its syncs, of the same bytes.
void write_only(benchmark::State& state) {
  const auto bytes = *engine::trace::encode_project(project(int(state.range(0))));
  const fs::path file = folder() / "Floor.kvproject";
  for (auto _ : state) {
    if (!api::client::write_atomic(file, std::as_bytes(std::span(bytes)))) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.counters["file_bytes"] = double(bytes.size());
}

void load(benchmark::State& state) {
  const fs::path file = folder() / "Load.kvproject";
  auto bytes = engine::trace::encode_project(project(int(state.range(0))));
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

// The floor of a load: reading the file and inflating its one gzip member, which no reader
// can share out among threads.
void read_inflate_only(benchmark::State& state) {
  const fs::path file = folder() / "Inflate.kvproject";
  const auto bytes = *engine::trace::encode_project(project(int(state.range(0))));
  if (!api::client::write_atomic(file, std::as_bytes(std::span(bytes)))) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    auto read = engine::trace::read_bytes(file);
    if (!read) {
      state.SkipWithError("read failed");
      return;
    }
    auto text = engine::trace::project_text(*read);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(text->size());
  }
}

// The parts of a save and a load: text, compression, and their reverse.
void encode_text(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = kvn::to_compact(project());
    size = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_bytes"] = double(size);
}

void compress(benchmark::State& state) {
  const std::string text = *kvn::to_compact(project());
  for (auto _ : state) benchmark::DoNotOptimize(engine::trace::gzip(text));
}

void decompress(benchmark::State& state) {
  const auto bytes = *engine::trace::encode_project(project());
  for (auto _ : state) benchmark::DoNotOptimize(engine::trace::project_text(bytes));
}

void read_text(benchmark::State& state) {
  const std::string text = *kvn::to_compact(project());
  for (auto _ : state) benchmark::DoNotOptimize(kvn::from_text<Session>(text));
}

// Whole saves and loads take a fixed number of iterations per repetition (more than one, so
// a repetition is never a single cold run), three repetitions, min and median; the floor
// (the write alone) runs beside each.
void whole(benchmark::internal::Benchmark* b) {
  b->ArgName("traces")->Arg(100)->Arg(500)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
BENCHMARK(save)->Name("save")->Apply(whole);
BENCHMARK(write_only)->Name("save_floor_write_only")->Apply(whole);
BENCHMARK(load)->Name("load")->Apply(whole);
BENCHMARK(read_inflate_only)->Name("load_floor_read_inflate_only")->Apply(whole);
BENCHMARK(encode_text)->Unit(benchmark::kMillisecond);
BENCHMARK(compress)->Unit(benchmark::kMillisecond);
BENCHMARK(decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(read_text)->Unit(benchmark::kMillisecond);

}  // namespace
