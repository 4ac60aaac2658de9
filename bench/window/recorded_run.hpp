#pragma once
// What the window's benchmarks feed it: a project of 100 traces at one position over four
// sources, and the Frames lines of a running transfer measurement.
#include <cmath>
#include <cstdint>
#include <string>

#include "src/engine/tf/grid.hpp"
#include "src/proto/line.hpp"
#include "src/proto/state.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/demo_project.hpp"

namespace window_bench {

inline constexpr int TRACES = 100;
inline constexpr const char* SOURCES[] = {"Main L", "Main R", "Sub", "Front Fill"};

// 100 traces, the first `drawn` of them drawn; a measurement runs unless `running` is false.
inline proto::State project(int drawn, bool running = true) {
  proto::State s;
  for (const char* name : SOURCES) {
    s.project.sources.push_back(name);
    s.project.design.source_mut(name);
  }
  for (int i = 0; i < TRACES; ++i) {
    auto t = engine::trace::Trace::make("Trace " + std::to_string(i + 1), 48000, 0,
                                        demo::ramp(1.0f + float(i) / 100.0f), 0.0f);
    t.source = SOURCES[i % 4];
    t.position = s.project.position;
    t.visible = i < drawn;
    t.id = std::uint32_t(i + 1);
    s.project.traces.push_back(t.wire());
  }
  s.file.name = "Hall";
  s.run.running = running;
  s.run.status = running ? "Measuring" : "";
  return s;
}

struct FrameShape {
  bool curve_moves = true;  // the curve moves a little every frame
  int arrivals = 3;
  bool rta = false;  // a spectrum for the RTA overlay
  bool running = true;
};

// Frame n of a transfer measurement: the input levels wander by whole decibels.
inline engine::wire::Snapshot snapshot(int n, FrameShape shape = {}) {
  engine::wire::Snapshot s;
  const float shift = shape.curve_moves ? 0.02f * float(n) : 0;
  for (float f : engine::tf::point_freq())
    s.points.push_back({f, -6 + 3 * std::sin(f / 300 + shift), std::fmod(0.05f * f, 360.0f) - 180, 0.9f});
  if (shape.rta)
    for (float f : engine::tf::point_freq()) s.spectrum.push_back({f, -40 + 6 * std::sin(f / 500 + shift), 0, 1});
  s.fill.fill(0.8f);
  s.ir.resize(600);
  for (std::size_t i = 0; i < s.ir.size(); ++i) s.ir[i] = -60.0f + 60.0f * std::exp(-0.01f * float(i));
  s.ir_ms = 80;
  for (int i = 0; i < shape.arrivals; ++i) s.arrivals.push_back({1.5f * float(i), -3.0f * float(i)});
  s.frame = 16384;
  s.sample_rate = 48000;
  s.delay_samples = 96;
  s.gate = 0.7f;
  s.frames = std::uint64_t(n);
  s.mic_db = -24.0f + float(n % 2);
  s.ref_db = -18.0f;
  s.status = shape.running ? "Measuring" : "";
  s.running = shape.running;
  return s;
}

inline std::string frames_line(int n, FrameShape shape = {}) {
  return *proto::line(proto::ToUi{proto::to_ui::Frames{proto::Frames{snapshot(n, shape), std::nullopt}}});
}

}  // namespace window_bench
