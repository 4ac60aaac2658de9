// Project names from a client that sends a huge one: SaveAs and Delete check it with
// project_name, AddMicCal makes it a file name with valid_name, both on the engine thread.
#include <benchmark/benchmark.h>

#include <string>

#include "src/engine/project/names.hpp"

namespace {

const std::string huge(60u << 20, 'a');  // 60 MiB

void check_huge_name(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(engine::project::project_name(huge));
}

void make_huge_name_valid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(engine::project::valid_name(huge));
}

BENCHMARK(check_huge_name)->Unit(benchmark::kMillisecond);
BENCHMARK(make_huge_name_valid)->Unit(benchmark::kMillisecond);

}  // namespace
