#pragma once
// Small projects and traces for the protocol tests.
#include <cstdint>
#include <string>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/proto/project.hpp"

namespace fixture {

// A computed trace as the engine holds it: 240 grid values whose magnitude and phase depend
// on `seed`, so traces differ in their values too.
inline engine::trace::Trace trace(std::uint32_t id, std::string source, std::string position, bool used,
                                  float seed = 1.0f) {
  std::vector<engine::tf::GridValue> bins(240);
  for (std::size_t i = 0; i < bins.size(); ++i) {
    const float x = static_cast<float>(i) * 0.03f + seed;
    bins[i] = {{0.5f + 0.25f * seed, x - 3.0f}, static_cast<float>(i % 10) / 10.0f};
  }
  auto t = engine::trace::Trace::make(source + " at " + position, 48000, 96, bins, 0.7f);
  t.source = std::move(source);
  t.position = std::move(position);
  t.used = used;
  t.id = id;
  return t;
}

inline engine::design::Zone zone(std::string position) {
  engine::design::Zone z;
  z.position = std::move(position);
  return z;
}

inline engine::design::Route route(std::string zone) {
  engine::design::Route r;
  r.zone = std::move(zone);
  r.dest = engine::design::Wing{"CH.1"};
  return r;
}

// Sources Main and Sub at the current position FOH:
//   traces 1 Main/FOH used, 2 Main/FOH not used, 3 Sub/FOH used, 4 Main/Back used;
//   strips Main (zones FOH, Back; a route to FOH), Sub (zones FOH, Balcony), and Ghost, a strip
//   without a source.
inline proto::Project project() {
  proto::Project p;
  p.sources = {"Main", "Sub"};
  p.traces = {trace(1, "Main", "FOH", true, 1), trace(2, "Main", "FOH", false, 2),
              trace(3, "Sub", "FOH", true, 3), trace(4, "Main", "Back", true, 4)};
  auto main = engine::design::Source::make("Main");
  main.zones = {zone("FOH"), zone("Back")};
  main.routes = {route("FOH")};
  auto sub = engine::design::Source::make("Sub");
  sub.zones = {zone("FOH"), zone("Balcony")};
  sub.gain_db = -3.0f;
  auto ghost = engine::design::Source::make("Ghost");
  ghost.delay_ms = 2.5f;
  p.design.sources = {main, sub, ghost};
  p.position = "FOH";
  return p;
}

inline std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace fixture
