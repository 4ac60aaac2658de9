// The alignment session and its searches: failure texts, the Level and Delay answers, crossover
// candidates, candidates tried on the strips and put back, and what closes a session.
#include <gtest/gtest.h>

#include "src/engine/design/design.hpp"
#include "src/ui/main_window/design_views/align_search.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/dialogs/prompts.hpp"
#include "src/ui/main_window/window/keys.hpp"
#include "tests/support/eventually.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Source;
using engine::trace::Trace;
using main_window_test::DesignFixture;
using main_window_test::grid_trace;

// The AlignSearch tests call search_alignment directly on built traces and strips; the
// AlignSession tests go through the window's own functions on the cells of a fixture. There
// open_alignment starts a session that remembers the strips, a search or choose_candidate tries a
// candidate on them, and the session ends with the trial kept, put back or, after a project
// change, dropped. The trial is written to the mirror's strips and sent to the engine as edits.
// Window functions run inside in_window(), and taken() clears the commands sent so far, so that a
// later check sees only what the step under test sent.
SearchInputs inputs(std::vector<Trace> traces, std::vector<Source> strips = {}) {
  return {std::move(traces), engine::design::Design{std::move(strips)}, "Position 1"};
}

TEST(AlignSearch, FailuresNameBThenAAndGiveNoResult) {
  // Both arrays are cut to the same 100 points, so the trace agrees with itself and is only too
  // short for the grid.
  Trace no_grid = grid_trace("Main L", "Position 1", 2);
  no_grid.h.resize(100);
  no_grid.confidence.resize(100);
  Source l = Source::make("Main L"), r = Source::make("Main R");
  struct Case {
    const char* what;
    std::vector<Trace> traces;
    AlignMode mode;
    std::string failure;
  };
  // The search is asked for Main L against Main R, but the text names the reference first.
  const std::string need_here = "Need Main R and Main L measured at this position";
  // Most failures are tried in both Level and Delay, so neither mode can miss a check that the
  // other makes. Two rates of 0 are equal to each other and must still be refused. The last case
  // has usable traces but strips made with their filters off.
  const Case cases[] = {
      {"level, Main R missing", {grid_trace("Main L", "Position 1", 1)}, AlignMode::Level, need_here},
      {"delay, Main L elsewhere", {grid_trace("Main R", "Position 1", 1), grid_trace("Main L", "Position 2", 2)},
       AlignMode::Delay, need_here},
      {"level, rates differ", {grid_trace("Main R", "Position 1", 1), grid_trace("Main L", "Position 1", 2, 0, 44100)},
       AlignMode::Level, std::string(NO_OVERLAP)},
      {"delay, rates differ", {grid_trace("Main R", "Position 1", 1), grid_trace("Main L", "Position 1", 2, 0, 44100)},
       AlignMode::Delay, std::string(NO_OVERLAP)},
      {"level, no rate", {grid_trace("Main R", "Position 1", 1, 0, 0), grid_trace("Main L", "Position 1", 2, 0, 0)},
       AlignMode::Level, std::string(NO_OVERLAP)},
      {"delay, no rate", {grid_trace("Main R", "Position 1", 1, 0, 0), grid_trace("Main L", "Position 1", 2, 0, 0)},
       AlignMode::Delay, std::string(NO_OVERLAP)},
      {"level, short of the grid", {grid_trace("Main R", "Position 1", 1), no_grid}, AlignMode::Level,
       std::string(NO_OVERLAP)},
      {"delay at all positions, one shared", {grid_trace("Main R", "Position 1", 1), grid_trace("Main L", "Position 1", 2)},
       AlignMode::DelayAll, "Need Main R and Main L captured at two or more positions"},
      {"crossover, filters off", {grid_trace("Main R", "Position 1", 1), grid_trace("Main L", "Position 1", 2)},
       AlignMode::Crossover,
       "Switch on the HP of the upper source and the LP of the lower one, with the filter types you want"},
  };
  for (const Case& c : cases) {
    const auto found = search_alignment(inputs(c.traces, {l, r}), "Main L", "Main R", c.mode);
    // Stops here on success, because error() may only be read from a failed result.
    ASSERT_FALSE(found) << c.what;
    EXPECT_EQ(found.error(), c.failure) << c.what;
  }
}

TEST(AlignSearch, LevelAndDelayAnswerAgainstTheReferencesStrip) {
  Source l = Source::make("Main L"), r = Source::make("Main R");
  // The two traces are built alike, so the answers come from the strips alone. With Main R at -6
  // dB, Main L stands 6 dB above it and the candidate is -6 dB. With Main R 1 ms late, Main L has
  // to wait 1 ms more.
  r.gain_db = -6;
  r.delay_ms = 1;
  const auto in = inputs({grid_trace("Main L", "Position 1", 1), grid_trace("Main R", "Position 1", 2)}, {l, r});

  const auto level = search_alignment(in, "Main L", "Main R", AlignMode::Level);
  ASSERT_TRUE(level) << level.error();
  EXPECT_TRUE(level->text.starts_with("Main L was +6.0 dB against Main R over ")) << level->text;
  ASSERT_EQ(level->candidates.size(), 1u);
  // The text says how far off the source was, and the candidate holds the change that corrects it,
  // so the signs are opposite.
  EXPECT_NEAR(std::get<align_candidate::Level>(level->candidates[0]).gain_db, -6, 0.05);
  EXPECT_FALSE(level->alignment);

  const auto delay = search_alignment(in, "Main L", "Main R", AlignMode::Delay);
  ASSERT_TRUE(delay) << delay.error();
  EXPECT_TRUE(delay->text.starts_with("Main L delayed 1.00 ms more. Sum ")) << delay->text;
  const auto best = std::get<align_candidate::Delay>(delay->candidates.at(0));
  EXPECT_NEAR(best.ms, 1, 0.03);
  EXPECT_FALSE(best.flip);
  EXPECT_LE(delay->candidates.size(), 4u);
  EXPECT_TRUE(delay->alignment);

  l.delay_ms = 3;  // now the reference has to wait
  // Main L now has 3 ms and Main R 1 ms. The missing 2 ms belong on Main R, so the text names the
  // reference and gives a positive delay, not a negative one for Main L.
  const auto other = search_alignment(inputs(in.traces, {l, r}), "Main L", "Main R", AlignMode::Delay);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->text.starts_with("Main R delayed 2.00 ms more")) << other->text;
}

TEST(AlignSearch, CrossoverOffersAtMostFourDistinctCornerPairs) {
  Source l = Source::make("Main L"), sub = Source::make("Sub");
  // The high-pass on Main L and the low-pass on Sub make Main L the upper source, which each
  // candidate must report as source_upper. Both filters have to be on, or the search fails as in
  // the table above.
  l.hp = {.on = true, .kind = engine::design::FilterKind::LinkwitzRiley, .slope_db = 24, .hz = 100};
  sub.lp = {.on = true, .kind = engine::design::FilterKind::LinkwitzRiley, .slope_db = 24, .hz = 100};
  // Both sources are measured at both positions, which gives the two seats named in the text.
  const auto in = inputs({grid_trace("Main L", "Position 1", 1), grid_trace("Sub", "Position 1", 2),
                          grid_trace("Main L", "Position 2", 3, 0, 48000, 0.5f), grid_trace("Sub", "Position 2", 4)},
                         {l, sub});
  const auto found = search_alignment(in, "Main L", "Sub", AlignMode::Crossover);
  ASSERT_TRUE(found) << found.error();
  ASSERT_FALSE(found->candidates.empty());
  EXPECT_LE(found->candidates.size(), 4u);
  for (const auto& c : found->candidates) EXPECT_TRUE(std::get<align_candidate::Crossover>(c).source_upper);
  EXPECT_TRUE(found->text.starts_with("Flattest of ")) << found->text;
  EXPECT_NE(found->text.find("every seat (2)"), std::string::npos) << found->text;
}

proto::Project two_mains() {
  proto::Project p;
  p.sources = {"Main L", "Main R"};
  p.design.sources = {Source::make("Main L"), Source::make("Main R")};
  // Gives the delay search a known answer of 1 ms for Main L, and gives Main R a value other than
  // the default, so a wrong restore to 0 would show.
  p.design.sources[1].delay_ms = 1;
  p.traces = {grid_trace("Main L", "Position 1", 1), grid_trace("Main R", "Position 1", 2)};
  return p;
}

// A connected window on the two_mains() project with the Align tab, number 1, in front. The tab
// has to be chosen, because alignment_effect ends a session when another one is shown.
struct Session : DesignFixture {
  Session() {
    connect(two_mains());
    cells.panes.right_tab.set(1);
  }
  // Index 0 is Main L and 1 is Main R, as two_mains() lists them.
  const Source& strip(std::size_t i) { return cells.shared.engine.design.peek().sources.at(i); }
  // Runs one search and waits for its answer.
  void search(AlignMode mode) {
    in_window([&] { run_alignment(cells.shared, cells.view, cells.design, cells.tools, cells.panes, mode); });
    // The answer comes from a task after the handler returns, so the window is settled until the
    // note has text. A failure writes a note too and ends the wait as well. Start with an empty
    // note, since old text could pass for the answer.
    ASSERT_TRUE(test_support::eventually([&] {
      h.settle();
      return !cells.shared.note.peek().empty();
    }));
  }
};

TEST(AlignSession, ADelayIsTriedPutBackByEscapeAndKept) {
  Session f;
  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
  ASSERT_TRUE(f.cells.tools.align_session.peek());
  // Only Main L is given; the other source of the project becomes the reference.
  EXPECT_EQ(f.cells.tools.align_session.peek()->reference, "Main R");
  f.search(AlignMode::Delay);
  EXPECT_TRUE(f.cells.shared.note.peek().starts_with("Main L delayed 1.00 ms more")) << f.cells.shared.note.peek();
  EXPECT_EQ(f.cells.tools.align_session.peek()->mode, AlignMode::Delay);
  // The search has already put its best candidate on the strip; nothing was chosen by hand.
  EXPECT_NEAR(f.strip(0).delay_ms, 1, 0.03);
  EXPECT_TRUE(f.cells.design.predicted.peek());
  EXPECT_TRUE(f.cells.view.alignment.peek());

  f.in_window([&] {
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               {{"type", "keydown"}, {"code", "KeyX"}});
  });
  EXPECT_TRUE(f.cells.design.predicted.peek()) << "a session takes every key but Escape";
  f.in_window([&] {
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               {{"type", "keydown"}, {"code", "Escape"}});
  });
  EXPECT_FALSE(f.cells.tools.align_session.peek());
  EXPECT_EQ(f.strip(0).delay_ms, 0);
  // Main R goes back to its own 1 ms, not to zero.
  EXPECT_EQ(f.strip(1).delay_ms, 1);
  // The second search below depends on this, as search() waits for a note to appear.
  EXPECT_TRUE(f.cells.shared.note.peek().empty());

  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
  f.search(AlignMode::Delay);
  f.in_window([&] { keep_alignment(f.cells.view, f.cells.tools); });
  EXPECT_FALSE(f.cells.tools.align_session.peek());
  // The same trial as before, but keeping it leaves the delay on the strip after the session has
  // closed.
  EXPECT_NEAR(f.strip(0).delay_ms, 1, 0.03);
}

TEST(AlignSession, CandidatesRestoreGainDelayAndPolarityButNotCorners) {
  Session f;
  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
  // Main L gets the 150 Hz corner on its high-pass and Main R the 90 Hz corner on its low-pass.
  // The -2 ms cannot go on Main L, so Main R gets 2 ms on top of its saved 1 ms, which makes 3.
  const AlignCandidate crossover = align_candidate::Crossover{150, 90, -2, 0.5f, true, true};
  f.in_window([&] {
    choose_candidate(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 1,
                     crossover);
  });
  EXPECT_EQ(f.strip(0).hp.hz, 150);
  EXPECT_EQ(f.strip(1).lp.hz, 90);
  EXPECT_EQ(f.strip(1).delay_ms, 3) << "a negative delay goes to the reference";
  EXPECT_TRUE(f.strip(0).invert);
  EXPECT_EQ(f.cells.tools.align_session.peek()->chosen, 1u);
  // Trying another candidate first takes back the delay and the polarity of the last one: Main R
  // returns to 1 ms and Main L is no longer inverted. Then the new gain is set.
  f.in_window([&] {
    choose_candidate(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 0,
                     align_candidate::Level{-3, 100, 1000});
  });
  EXPECT_EQ(f.strip(0).hp.hz, 150) << "corners stay until the session is put back";
  EXPECT_EQ(f.strip(1).delay_ms, 1);
  EXPECT_FALSE(f.strip(0).invert);
  EXPECT_EQ(f.strip(0).gain_db, -3);
  f.in_window([&] {
    choose_candidate(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 0,
                     align_candidate::Delay{-5, false});
  });
  f.in_window([&] {
    choose_candidate(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 0,
                     align_candidate::Delay{-0.5f, false});
  });
  // Saved 1 ms plus 0.5 ms. Had the -5 ms trial before it stayed in place, the result would be 6.5
  // ms.
  EXPECT_EQ(f.strip(1).delay_ms, 1.5f) << "each candidate starts from the saved strips";
  f.in_window([&] { cancel_alignment(f.cells.shared, f.cells.view, f.cells.tools); });
  // The whole strip is compared, so the 150 Hz corner that outlived the other candidates must be
  // gone too.
  EXPECT_EQ(f.strip(0), Source::make("Main L"));
  EXPECT_EQ(f.strip(1).delay_ms, 1);
}

TEST(AlignSession, WhatClosesASessionAndWhatKeepsIt) {
  Session f;
  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
  f.in_window([&] {
    choose_candidate(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 0,
                     align_candidate::Level{-3, 100, 1000});
  });

  // Without a connection the strips cannot be written back. Closing the session now would lose the
  // only saved copy while the trial stays on the strips.
  f.link(ui::link::link_state::Stopped{});
  f.in_window([&] { cancel_alignment(f.cells.shared, f.cells.view, f.cells.tools); });
  EXPECT_TRUE(f.cells.tools.align_session.peek()) << "not connected: the saved strips stay with the session";

  f.link(ui::link::link_state::Connected{});
  f.cells.panes.right_tab.set(0);
  // The effect is called by hand after the tab has changed. The link is up again, so this time the
  // strips can go back.
  f.in_window([&] { alignment_effect(f.cells.shared, f.cells.view, f.cells.tools, f.cells.panes); });
  EXPECT_FALSE(f.cells.tools.align_session.peek()) << "leaving the Align tab puts the strips back";
  EXPECT_EQ(f.strip(0).gain_db, 0);

  f.cells.panes.right_tab.set(1);
  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
  f.in_window([&] {
    choose_candidate(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 0,
                     align_candidate::Level{-3, 100, 1000});
  });
  // Drops the edit that the candidate sent, so that the check on sent_strips() sees only what the
  // reset writes.
  f.taken();
  // A new load count stands for another project having been loaded. The saved strips belong to the
  // old one, so the session is dropped without a restore.
  f.cells.shared.engine.loaded.set(2);
  f.in_window([&] {
    reset_on_project_change(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs);
  });
  EXPECT_FALSE(f.cells.tools.align_session.peek());
  EXPECT_TRUE(f.sent_strips().empty()) << "another project's strips are not written";

  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
  f.in_window([&] {  // one handler: the search cannot answer before the session closes
    run_alignment(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes,
                  AlignMode::Level);
    keep_alignment(f.cells.view, f.cells.tools);
  });
  // Waits for the tasks to run out and not for a note, because the point is that no note comes;
  // search() would run into its time limit here.
  ASSERT_TRUE(test_support::eventually([&] {
    f.h.settle();
    return f.h.executor.task_count() == 0;
  }));
  EXPECT_TRUE(f.cells.shared.note.peek().empty()) << "a search whose session closed writes nothing";
}

// Another position ends the session the way a deleted trace does: the strips go back before the
// engine moves, and nothing of the old position stays selected.
TEST(AlignSession, MovingToAnotherPositionPutsTheStripsBackFirst) {
  Session f;
  f.cells.design.selected_trace.set(0);
  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
  f.in_window([&] {
    choose_candidate(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 0,
                     align_candidate::Delay{2, true});
  });
  // Makes sure a trial is really in place, or the restore checked below would prove nothing.
  ASSERT_EQ(f.strip(0).delay_ms, 2);
  f.taken();

  // Position 1 is where the window already is, so nothing is sent and the trial goes on.
  f.in_window(
      [&] { go_to_position(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, "Position 1"); });
  EXPECT_TRUE(f.cells.tools.align_session.peek()) << "the current position keeps the session";
  EXPECT_TRUE(f.commands().empty());

  f.in_window(
      [&] { go_to_position(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, "Position 2"); });
  EXPECT_FALSE(f.cells.tools.align_session.peek());
  EXPECT_FALSE(f.cells.view.alignment.peek());
  EXPECT_FALSE(f.cells.design.selected_trace.peek());
  EXPECT_TRUE(f.cells.shared.note.peek().empty());
  const std::vector<proto::Command> sent = f.commands();
  // The restored strip and then the move. The trial changed only Main L, so Main R is not sent.
  ASSERT_EQ(sent.size(), 2u);
  const auto& restored = std::get<proto::edits::Source>(std::get<proto::command::Edit>(sent[0]).edit).strip;
  EXPECT_EQ(restored, Source::make("Main L"));
  EXPECT_EQ(sent[1], proto::Command(proto::command::Edit{proto::edits::Position{"Position 2"}}));
}

// Deleting a position, a source or a trace, or renaming a source, from the name prompt ends the
// session the same way: the strips go back before the engine is told, and a delete drops what
// pointed into the old list.
TEST(AlignSession, DeletesAndARenameFromThePromptPutTheStripsBackFirst) {
  struct Case {
    const char* what;
    Prompt prompt;
    std::string text;
    proto::Edit edit;
    // A rename leaves the list of traces as it was, so the selection still points at the right
    // one; the deletes must clear it.
    bool clears_selection;
  };
  const Case cases[] = {
      {"delete a position", prompt::DeletePosition{"Position 1"}, "", proto::edits::DeletePosition{"Position 1"}, true},
      {"delete a source", prompt::DeleteSource{"Main R"}, "", proto::edits::DeleteSource{"Main R"}, true},
      {"delete a trace", prompt::DeleteTrace{2}, "", proto::edits::DeleteTrace{2}, true},
      {"rename a source", prompt::RenameSource{"Main R"}, "Fill", proto::edits::RenameSource{"Main R", "Fill"}, false},
  };
  for (const Case& c : cases) {
    // A fresh window for each case, since submitting the prompt ends the session and changes the
    // project.
    Session f;
    f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
    f.in_window([&] {
      choose_candidate(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 0,
                       align_candidate::Level{-3, 100, 1000});
    });
    ASSERT_EQ(f.strip(0).gain_db, -3) << c.what;
    // Index 1 is the trace with id 2, the one that the trace case deletes.
    f.cells.design.selected_trace.set(1);
    f.taken();

    f.cells.dialogs.prompt.set(c.prompt);
    f.in_window([&] {
      submit_prompt(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, c.text);
    });
    EXPECT_FALSE(f.cells.tools.align_session.peek()) << c.what;
    EXPECT_FALSE(f.cells.view.alignment.peek()) << c.what;
    EXPECT_EQ(f.cells.design.selected_trace.peek().has_value(), !c.clears_selection) << c.what;
    const std::vector<proto::Command> sent = f.commands();
    ASSERT_EQ(sent.size(), 2u) << c.what;
    // Main L comes back with its default gain in place of the -3 dB trial, and the edit from the
    // prompt follows as the second command.
    EXPECT_EQ(std::get<proto::edits::Source>(std::get<proto::command::Edit>(sent[0]).edit).strip, Source::make("Main L"))
        << c.what;
    EXPECT_EQ(sent[1], proto::Command(proto::command::Edit{c.edit})) << c.what;
  }
}

TEST(AlignSession, AFailedSearchLeavesNoResultAndARunKeepsTheSession) {
  Session f;
  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); });
  // The project has one position only, and this mode needs two, so the search fails and the note
  // holds the reason.
  f.search(AlignMode::DelayAll);
  EXPECT_EQ(f.cells.shared.note.peek(), "Need Main R and Main L captured at two or more positions");
  // The session is still open, but it shows no mode and no candidates, so nothing from a failed
  // run can be chosen.
  EXPECT_EQ(f.cells.tools.align_session.peek()->mode, AlignMode::None);
  EXPECT_TRUE(f.cells.tools.align_session.peek()->candidates.empty());
  EXPECT_EQ(f.strip(0).delay_ms, 0);
}

}  // namespace
