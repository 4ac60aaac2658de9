// Repairs of a loaded session: names cut, duplicates removed, window length snapped, trace
// ids made unique, every trace re-windowed, one design strip per source, a valid position.
#include <cmath>
#include <limits>
#include <set>

#include "src/engine/design/design.hpp"
#include "src/engine/owner/owner.hpp"

namespace engine::owner {

namespace {
// Ids from here on come from an older format and are numbered anew.
constexpr std::uint32_t FIRST_BAD_ID = 2147483648u;
constexpr float WINDOW_CYCLES[] = {4, 6, 8, 10, 16, 24};
}  // namespace

// Gives the entry of WINDOW_CYCLES nearest to the given length, or 0 for anything not above zero.
// The negated test also catches NaN, which compares false with every number.
float snap_cycles(float cycles) {
  if (!(cycles > 0)) return 0;
  float best = WINDOW_CYCLES[0];
  // The strict comparison keeps the earlier entry on a tie: 5 lies 1 from both 4 and 6 and gives
  // 4, while 15 gives 16.
  for (float c : WINDOW_CYCLES)
    if (std::fabs(c - cycles) < std::fabs(best - cycles)) best = c;
  return best;
}

// The session is taken by value and its parts are moved out. All traces are validated before
// anything is changed, and the first failure rejects the whole session.
std::expected<Prepared, std::string> prepare(trace::Session s) {
  for (const auto& t : s.traces)
    if (auto ok = t.validate(); !ok) return std::unexpected(ok.error());

  std::vector<std::string> sources;
  for (auto& name : s.sources) {
    std::string cut = cut_name(std::move(name));
    // Looked up after cutting, because two long names can become equal only once cut. The first
    // occurrence keeps its place in the order.
    if (std::find(sources.begin(), sources.end(), cut) == sources.end()) sources.push_back(std::move(cut));
  }
  for (auto& t : s.traces) {
    t.name = cut_name(std::move(t.name));
    t.source = cut_name(std::move(t.source));
    t.position = cut_name(std::move(t.position));
  }
  for (auto& strip : s.design.sources) {
    strip.name = cut_name(std::move(strip.name));
    for (auto& z : strip.zones) z.position = cut_name(std::move(z.position));
    for (auto& r : strip.routes) r.zone = cut_name(std::move(r.zone));
  }
  s.position = cut_name(std::move(s.position));
  s.setup.cycles = snap_cycles(s.setup.cycles);

  // A single id in the old range sets all ids to 0, so the loop below numbers the whole session 1,
  // 2, 3 in trace order.
  if (std::any_of(s.traces.begin(), s.traces.end(),
                  [](const trace::Trace& t) { return t.id >= FIRST_BAD_ID; }))
    for (auto& t : s.traces) t.id = 0;
  std::uint32_t next = 0;
  for (const auto& t : s.traces) next = std::max(next, t.id);
  std::set<std::uint32_t> seen;
  for (auto& t : s.traces) {
    // New ids start above the largest one present, so they cannot meet the id of a later trace: 3,
    // 3, 0 becomes 3, 4, 5.
    if (t.id == 0 || seen.contains(t.id)) t.id = ++next;
    seen.insert(t.id);
  }
  trace::untick_duplicates(s.traces);
  for (auto& t : s.traces) {
    // Needs the snapped length set above; the points are rebuilt after the new windowed response
    // is in place.
    t.windowed = trace::windowed(t, s.setup.cycles);
    t.rebuild_points();
  }

  design::Design design;
  for (const auto& name : sources) {
    design::Source& strip = s.design.source_mut(name);
    if (strip.bands.empty()) strip.bands = design::Source::make(name).bands;
  }
  for (auto& strip : s.design.sources) {
    // Strips of sources the project does not list are left out; the others keep their order in the
    // session.
    if (std::find(sources.begin(), sources.end(), strip.name) == sources.end()) continue;
    strip.sanitize();
    design.sources.push_back(std::move(strip));
  }

  std::string position = std::move(s.position);
  const bool used = std::any_of(s.traces.begin(), s.traces.end(),
                                [&](const trace::Trace& t) { return t.position == position; });
  // A position that no trace has gives way to that of the last trace, or to the default when there
  // are no traces.
  if (position.empty() || !used)
    position = s.traces.empty() ? trace::default_position() : s.traces.back().position;

  Prepared p;
  p.project.sources = std::move(sources);
  p.project.traces = std::move(s.traces);
  p.project.design = std::move(design);
  p.project.position = std::move(position);
  p.setup = s.setup;
  return p;
}

}  // namespace engine::owner
