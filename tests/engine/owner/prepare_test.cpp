// Repairs of a loaded session before the engine shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/engine/owner/owner.hpp"
#include "tests/support/demo_project.hpp"

namespace engine::owner {
namespace {

// The inputs 5, 7, 9, 13 and 20 lie exactly between two offers, so they pin the tie rule: 13 is 3
// away from both 10 and 16 and becomes 10. Above the largest offer the result stays at 24; zero,
// negative and NaN lengths all give 0.
TEST(Prepare, WindowLengthsSnapToTheOffersHalfWayGoingDown) {
  const std::pair<float, float> cases[] = {{5, 4}, {7, 6},  {13, 10}, {20, 16}, {100, 24},
                                           {0, 0}, {-3, 0}, {9, 8},   {8, 8},   {std::nanf(""), 0}};
  for (auto [in, out] : cases) EXPECT_EQ(snap_cycles(in), out) << in;
}

trace::Trace computed(std::uint32_t id, std::string source, std::string position) {
  auto t = trace::Trace::make("T", 48000, 0, demo::ramp(), 0.0f);
  t.id = id;
  t.source = std::move(source);
  t.position = std::move(position);
  return t;
}

// The first holder of a nonzero id keeps it, and a zero or repeated id gets the next number above
// the highest: in {0, 5, 5} the highest is 5, so the zero becomes 6 and the second 5 becomes 7.
// With an id as large as 2147483650 the whole list is renumbered from 1, so even the valid 3
// changes. Unique ids stay as they are, in their order.
TEST(Prepare, TraceIdsBecomeUniqueAndNeverZero) {
  const std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> cases[] = {
      {{0, 5, 5}, {6, 5, 7}},
      {{3, 2147483650u}, {1, 2}},
      {{4, 2, 9}, {4, 2, 9}},
  };
  for (const auto& [in, out] : cases) {
    trace::Session s;
    for (auto id : in) s.traces.push_back(computed(id, "A", "P"));
    auto p = prepare(s);
    ASSERT_TRUE(p) << p.error();
    std::vector<std::uint32_t> ids;
    for (const auto& t : p->project.traces) ids.push_back(t.id);
    EXPECT_EQ(ids, out);
  }
}

// The source list decides: its repeated A goes, C leaves the design because no source has that
// name, and B gains an entry. Both A, whose bands were emptied, and B end with six bands. No trace
// was taken at Elsewhere, so the position becomes that of the last trace, Stage.
TEST(Prepare, SourcesDesignAndPositionAreMadeConsistent) {
  trace::Session s;
  s.sources = {"A", "A", "B"};
  s.design.source_mut("C");
  auto& a = s.design.source_mut("A");
  a.bands.clear();
  s.traces = {computed(1, "A", "Hall"), computed(2, "B", "Stage")};
  s.position = "Elsewhere";
  s.setup.cycles = 7;
  auto p = prepare(s);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->project.sources, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(p->project.design.sources.size(), 2u);
  EXPECT_EQ(p->project.design.sources[0].name, "A");
  EXPECT_EQ(p->project.design.sources[0].bands.size(), 6u);
  EXPECT_EQ(p->project.design.sources[1].name, "B");
  EXPECT_EQ(p->project.design.sources[1].bands.size(), 6u);
  EXPECT_EQ(p->project.position, "Stage");
  EXPECT_EQ(p->setup.cycles, 6.0f);

  // With no traces to take a position from, the default name is used.
  trace::Session empty;
  empty.position = "Somewhere";
  auto e = prepare(empty);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->project.position, "Position 1");
  EXPECT_TRUE(e->project.design.sources.empty());
}

// Each accented letter takes two bytes, so a cut by bytes would leave 60 letters instead of 120.
TEST(Prepare, NamesAreCutTo120CharactersNotBytes) {
  trace::Session s;
  const std::string long_name = std::string(130, 'x');
  std::string accented;
  for (int i = 0; i < 130; ++i) accented += "é";
  s.sources = {accented};
  s.traces = {computed(1, accented, long_name)};
  s.traces[0].name = long_name;
  auto p = prepare(s);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->project.sources[0].size(), 240u);  // 120 two-byte characters
  EXPECT_EQ(p->project.traces[0].name.size(), 120u);
  EXPECT_EQ(p->project.traces[0].position.size(), 120u);
}

// A bad trace is not dropped or repaired like the other faults: prepare returns an error and no
// session.
TEST(Prepare, ATraceThatFailsItsCheckFailsTheLoad) {
  trace::Session s;
  s.traces = {computed(1, "A", "P")};
  s.traces[0].fs = 0;
  EXPECT_FALSE(prepare(s));
}

}  // namespace
}  // namespace engine::owner
