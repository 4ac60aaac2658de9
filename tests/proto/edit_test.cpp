// Project edits and added traces, as engine and clients apply them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "src/kvn/kvn.hpp"
#include "src/proto/apply_edit.hpp"
#include "tests/proto/project_fixture.hpp"

namespace {

using engine::trace::Trace;
using proto::Project;
namespace e = proto::edits;
namespace set = proto::trace_set;

// The id must be in the project, because the result of the search is dereferenced as it is. The
// reference points into the trace list, so look it up again after traces are added or erased.
Trace& trace(Project& p, std::uint32_t id) { return *std::ranges::find(p.traces, id, &Trace::id); }

// Looks a strip up by its exact name, and the strip must exist. This searches the design's list
// and not `sources`, so it also reaches strips that have no source.
engine::design::Source& strip(Project& p, const std::string& name) {
  return *std::ranges::find(p.design.sources, name, &engine::design::Source::name);
}

// An id that isn't there leaves the list as it was. The other traces keep their order, which
// matters where an edit picks the first or last of several.
void drop_trace(Project& p, std::uint32_t id) {
  std::erase_if(p.traces, [&](const Trace& t) { return t.id == id; });
}

std::string text(const Project& p) { return kvn::to_compact(p).value_or("(unwritable)"); }

// One row of a table. `changed` is what `proto::edit` must return, checked separately from the
// resulting project: "show a shown trace" expects true and yet an equal project.
struct Case {
  std::string what;
  proto::Edit edit;
  bool changed;
  // What the edit must do to the fixture; nothing when empty.
  std::function<void(Project&)> expect = {};
  // A change to the fixture before the edit.
  std::function<void(Project&)> prepare = {};
};

// `want` is copied after `prepare` has run, so `expect` describes the effect of the edit alone.
// Without `expect`, the project must come out exactly as it was prepared. Failures don't stop the
// loop, so the remaining rows still run and `what` tells them apart.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Project p = fixture::project();
    if (c.prepare) c.prepare(p);
    Project want = p;
    if (c.expect) c.expect(want);
    EXPECT_EQ(proto::edit(p, c.edit), c.changed) << c.what;
    EXPECT_TRUE(p == want) << c.what << "\n got: " << text(p) << "\nwant: " << text(want);
  }
}

const std::string long_ascii = fixture::repeat("x", 130);
const std::string cut_ascii = fixture::repeat("x", 120);
// Two-, three- and four-byte characters: the cut counts characters, never bytes.
const std::string long_mixed = fixture::repeat("é€🎤a", 33);  // 132 characters, 330 bytes
// One repeat is 4 characters in 2 + 3 + 4 + 1 = 10 bytes, so 120 characters are 30 repeats. A cut
// at 120 bytes would keep only 12 repeats and fail the comparison.
const std::string cut_mixed = fixture::repeat("é€🎤a", 30);   // 120 characters, 300 bytes

// A source lives in two lists, `sources` and the strips of the design, and each row states what
// becomes of both. Names match exactly, including case and trailing spaces.
TEST(EditSources, AddRenameDelete) {
  run({
      {"add a new source", e::AddSource{"Fill"}, true,
       [](Project& p) {
         p.sources.push_back("Fill");
         p.design.sources.push_back(engine::design::Source::make("Fill"));
       }},
      {"add an existing source", e::AddSource{"Main"}, false},
      {"add an empty name", e::AddSource{""}, false},
      {"add a name whose strip exists keeps the strip", e::AddSource{"Ghost"}, true,
       [](Project& p) { p.sources.push_back("Ghost"); }},
      {"add a long name", e::AddSource{long_mixed}, true,
       [](Project& p) {
         p.sources.push_back(cut_mixed);
         p.design.sources.push_back(engine::design::Source::make(cut_mixed));
       }},
      {"add a long name whose cut form exists",
       e::AddSource{long_ascii},
       false,
       {},
       [](Project& p) {
         // The 130 characters given are cut to these 120 before the search for a duplicate, so the
         // edit counts as adding an existing source and changes nothing.
         p.sources.push_back(cut_ascii);
         p.design.source_mut(cut_ascii);
       }},
      {"rename", e::RenameSource{"Main", "Mains"}, true,
       [](Project& p) {
         p.sources[0] = "Mains";
         // Traces refer to their source by name, so a rename has to reach them as well as both
         // lists. Trace 3 belongs to Sub and stays.
         for (auto id : {1u, 2u, 4u}) trace(p, id).source = "Mains";
         strip(p, "Main").name = "Mains";
       }},
      {"rename to a long name", e::RenameSource{"Sub", long_mixed}, true,
       [](Project& p) {
         p.sources[1] = cut_mixed;
         trace(p, 3).source = cut_mixed;
         strip(p, "Sub").name = cut_mixed;
       }},
      {"rename onto another source", e::RenameSource{"Main", "Sub"}, false},
      {"rename onto itself", e::RenameSource{"Main", "Main"}, false},
      {"rename to an empty name", e::RenameSource{"Main", ""}, false},
      {"rename a strip without a source", e::RenameSource{"Ghost", "Seen"}, false},
      {"rename matches exactly", e::RenameSource{"main", "Mains"}, false},
      {"delete", e::DeleteSource{"Main"}, true,
       [](Project& p) {
         // Deleting a source takes its traces and its strip along; only Sub's entries remain, and
         // the strip without a source is left alone.
         p.sources = {"Sub"};
         for (auto id : {1u, 2u, 4u}) drop_trace(p, id);
         std::erase_if(p.design.sources, [](const auto& s) { return s.name == "Main"; });
       }},
      {"delete a strip without a source", e::DeleteSource{"Ghost"}, false},
      {"delete matches exactly", e::DeleteSource{"Main "}, false},
  });
}

// A strip replaces the one of the same name, provided that name is in `sources`. The replacement
// reports a change even when the new strip equals the old one.
TEST(EditSources, StripReplacement) {
  auto louder = fixture::project().design.sources[1];
  louder.gain_db = 6.0f;
  auto ghost = fixture::project().design.sources[2];
  ghost.gain_db = 1.0f;
  auto solo = engine::design::Source::make("Solo");
  solo.invert = true;
  run({
      {"replace a strip", e::Source{louder}, true, [&](Project& p) { strip(p, "Sub") = louder; }},
      {"replace a strip by an equal one", e::Source{fixture::project().design.sources[0]}, true},
      {"a strip without a source", e::Source{ghost}, false},
      {"a source without a strip gets it", e::Source{solo}, true,
       [&](Project& p) { p.design.sources.push_back(solo); },
       [](Project& p) { p.sources.push_back("Solo"); }},
  });
}

// A position has no list of its own: it exists through traces, zones and the current position. The
// rename rows therefore cover each of these places, alone and together.
TEST(EditPositions, ChooseRenameDelete) {
  run({
      {"choose the current position", e::Position{"FOH"}, false},
      {"choose a new position", e::Position{"Stage"}, true, [](Project& p) { p.position = "Stage"; }},
      {"choose an empty name", e::Position{""}, false},
      {"choose a long name", e::Position{long_mixed}, true, [](Project& p) { p.position = cut_mixed; }},
      {"rename onto a position with zones and used traces", e::RenamePosition{"FOH", "Back"}, true,
       [](Project& p) {
         for (auto id : {1u, 2u, 3u}) trace(p, id).position = "Back";
         // A source has at most one used trace at a position. The rename brings traces 1 and 4,
         // both of Main, together at Back, and the earlier one in the list keeps the flag.
         trace(p, 4).used = false;  // trace 1 comes first for Main at Back
         auto& main = strip(p, "Main");
         // Main had a zone for each of the two positions; after the merge one zone for Back is
         // left, and the route has to name it.
         main.zones = {fixture::zone("Back")};
         main.routes[0].zone = "Back";
         strip(p, "Sub").zones[0].position = "Back";
         p.position = "Back";
       }},
      {"rename to a long name", e::RenamePosition{"Back", long_ascii}, true,
       [](Project& p) {
         trace(p, 4).position = cut_ascii;
         strip(p, "Main").zones[1].position = cut_ascii;
       }},
      {"rename a position only zones use", e::RenamePosition{"Balcony", "Gallery"}, true,
       [](Project& p) { strip(p, "Sub").zones[1].position = "Gallery"; }},
      {"rename the current position nothing uses", e::RenamePosition{"Empty", "Full"}, true,
       [](Project& p) { p.position = "Full"; }, [](Project& p) { p.position = "Empty"; }},
      {"rename an unknown position", e::RenamePosition{"Nowhere", "Here"}, false},
      {"rename onto itself", e::RenamePosition{"FOH", "FOH"}, false},
      {"rename to an empty name", e::RenamePosition{"FOH", ""}, false},
      {"rename matches exactly", e::RenamePosition{"foh", "Stage"}, false},
      {"delete the current position", e::DeletePosition{"FOH"}, true,
       [](Project& p) {
         // Only the traces at FOH go. The strips are not touched here, so their zones for FOH
         // stay.
         for (auto id : {1u, 2u, 3u}) drop_trace(p, id);
         p.position = "Back";
       }},
      // Positions in order of first appearance are FOH, Back: Back follows, although the
      // last trace in the list stands at FOH.
      {"delete the current position: the last position to appear follows", e::DeletePosition{"Stage"}, true,
       [](Project& p) {
         drop_trace(p, 5);
         p.position = "Back";
       },
       [](Project& p) {
         // Makes the list run FOH, Stage, FOH, FOH, Back, FOH. With Stage deleted, FOH appears
         // first and Back last, so taking the position of the last trace would wrongly give FOH.
         p.traces.insert(p.traces.begin() + 1, fixture::trace(5, "Sub", "Stage", true));
         p.traces.push_back(fixture::trace(6, "Sub", "FOH", false));
         p.position = "Stage";
       }},
      {"delete the last position", e::DeletePosition{"FOH"}, true,
       [](Project& p) {
         p.traces.clear();
         // With trace 4 dropped beforehand, no trace is left to supply a position, so the current
         // one falls back to this name.
         p.position = "Position 1";
       },
       [](Project& p) { drop_trace(p, 4); }},
      {"delete another position keeps its zones", e::DeletePosition{"Back"}, true,
       [](Project& p) { drop_trace(p, 4); }},
      {"delete a position only zones use", e::DeletePosition{"Balcony"}, false},
  });
}

// Setting a name, visibility or use reports a change whenever the trace exists, even if the value
// is the same. Flipping reports one only when the flag really changes.
TEST(EditTraces, SetAndDelete) {
  run({
      {"name", e::Trace{1, set::Name{"Main, first try"}}, true,
       [](Project& p) { trace(p, 1).name = "Main, first try"; }},
      {"empty name", e::Trace{1, set::Name{""}}, true, [](Project& p) { trace(p, 1).name.clear(); }},
      {"long name", e::Trace{2, set::Name{long_mixed}}, true,
       [](Project& p) { trace(p, 2).name = cut_mixed; }},
      {"hide", e::Trace{3, set::Visible{false}}, true, [](Project& p) { trace(p, 3).visible = false; }},
      {"show a shown trace", e::Trace{3, set::Visible{true}}, true},
      {"use the other trace of a source at a position", e::Trace{2, set::Used{true}}, true,
       [](Project& p) {
         // Traces 1 and 2 are both Main at FOH, so using the second takes the flag from the first.
         trace(p, 1).used = false;
         trace(p, 2).used = true;
       }},
      {"unuse", e::Trace{1, set::Used{false}}, true, [](Project& p) { trace(p, 1).used = false; }},
      {"use a used trace", e::Trace{4, set::Used{true}}, true},
      {"flip", e::Trace{1, set::Flipped{true}}, true, [](Project& p) { trace(p, 1).set_flipped(true); }},
      {"flip a flipped trace",
       e::Trace{1, set::Flipped{true}},
       false,
       {},
       [](Project& p) { trace(p, 1).set_flipped(true); }},
      {"unflip a trace that is not flipped", e::Trace{1, set::Flipped{false}}, false},
      {"an unknown trace", e::Trace{99, set::Visible{false}}, false},
      {"delete", e::DeleteTrace{2}, true, [](Project& p) { drop_trace(p, 2); }},
      {"delete an unknown trace", e::DeleteTrace{99}, false},
  });
}

TEST(EditTraces, FlipNegatesTheValues) {
  Project p = fixture::project();
  // This must be a copy: the edit changes the trace in place, and a reference would compare the
  // new values with themselves.
  const Trace before = trace(p, 1);
  ASSERT_TRUE(proto::edit(p, e::Trace{1, set::Flipped{true}}));
  const Trace& after = trace(p, 1);
  EXPECT_TRUE(after.flipped);
  // Both parts change sign, which multiplies the value by -1: the magnitude stays and the phase
  // turns.
  EXPECT_EQ(after.h[10].first, -before.h[10].first);
  EXPECT_EQ(after.h[10].second, -before.h[10].second);
  // The display points follow the values: the phase turns by half a cycle.
  EXPECT_NEAR(std::abs(after.points[10].phase_deg - before.points[10].phase_deg), 180.0f, 1e-3f);
}

// Names that select something arrive as they are: a source named with more than 120
// characters (read from an older file) is found by its whole name only.
TEST(EditNames, SelectorsAreNotCut) {
  // At 125 characters, cutting this name would give the 120 used below, so a lookup that cut
  // either side would find a match it must not find.
  const std::string long_source = fixture::repeat("s", 125);
  Project p = fixture::project();
  p.sources.push_back(long_source);
  EXPECT_FALSE(proto::edit(p, e::DeleteSource{fixture::repeat("s", 120)}));
  EXPECT_FALSE(proto::edit(p, e::RenameSource{fixture::repeat("s", 120), "Short"}));
  EXPECT_TRUE(proto::edit(p, e::RenameSource{long_source, "Short"}));
  EXPECT_EQ(p.sources.back(), "Short");
}

// The engine holds an edit to the limits before applying and echoing it: the names it brings
// in are cut as applying cuts them, the names that select something stay as they are.
TEST(EditNames, HeldToLimitsBeforeTheEcho) {
  const std::string huge = fixture::repeat("y", 1 << 20);
  const std::string cut_huge = fixture::repeat("y", 120);
  // `given` is the edit as it arrives and `held` is what must be left of it. In the renames only
  // the second name is cut, since the first one selects.
  const struct {
    proto::Edit given, held;
  } cases[] = {
      {e::AddSource{huge}, e::AddSource{cut_huge}},
      {e::AddSource{long_mixed}, e::AddSource{cut_mixed}},
      {e::Position{huge}, e::Position{cut_huge}},
      {e::RenameSource{long_ascii, huge}, e::RenameSource{long_ascii, cut_huge}},
      {e::RenamePosition{long_ascii, huge}, e::RenamePosition{long_ascii, cut_huge}},
      {e::Trace{3, set::Name{huge}}, e::Trace{3, set::Name{cut_huge}}},
      {e::DeleteSource{huge}, e::DeleteSource{huge}},
      {e::DeletePosition{huge}, e::DeletePosition{huge}},
      {e::Trace{3, set::Visible{true}}, e::Trace{3, set::Visible{true}}},
  };
  for (const auto& c : cases) {
    proto::Edit held = c.given;
    proto::hold_to_limits(held);
    EXPECT_TRUE(held == c.held) << held.index();
    Project applied = fixture::project(), applied_held = fixture::project();
    // The raw and the held edit must give the same result and the same project, or a client
    // applying the echo would drift from an engine that applied the original. The deletes match
    // nothing in the fixture, so there both sides must agree on no change.
    EXPECT_EQ(proto::edit(applied, c.given), proto::edit(applied_held, held));
    EXPECT_TRUE(applied == applied_held) << held.index();
  }

  // A strip is held to its record's limits: its name and its zones' positions.
  e::Source strip{engine::design::Source::make(huge)};
  strip.strip.zones.push_back({});
  strip.strip.zones.back().position = huge;
  proto::Edit held = strip;
  proto::hold_to_limits(held);
  const auto& s = std::get<e::Source>(held).strip;
  EXPECT_EQ(s.name, cut_huge);
  EXPECT_EQ(s.zones.back().position, cut_huge);
}

TEST(AddTrace, ClearsUsedOnlyForTheSameSourceAndPosition) {
  for (bool used : {true, false}) {
    Project p = fixture::project();
    Project want = p;
    auto added = fixture::trace(7, "Main", "FOH", used, 7);
    // Main's trace at FOH loses its flag even when the added trace is itself not used. Trace 4
    // (Main at Back) and trace 3 (Sub at FOH) each share only one of the two keys, so they must
    // stay as they are.
    trace(want, 1).used = false;
    want.traces.push_back(added);
    proto::add_trace(p, added);
    EXPECT_TRUE(p == want) << "used " << used << "\n got: " << text(p) << "\nwant: " << text(want);
  }
}

}  // namespace
