/*
 * Runs an alignment session kept in one optional signal. Opening saves the strips, a search on the
 * blocking pool fills in the candidates, and a preview writes the saved gain, delay and polarity
 * plus one candidate to the two strips. Every opening, search and change of reference takes a new
 * number, by which a finished search tells whether its answer is still wanted. Keeping drops the
 * session and leaves the strips alone, while cancelling writes the saved strips back.
 */
#include "src/ui/main_window/design/alignment.hpp"

#include <algorithm>
#include <utility>

#include "src/engine/design/design.hpp"
#include "src/ui/main_window/design_views/align_search.hpp"
#include "src/ui/main_window/design/predicted.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "vdom/async.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

using engine::design::Source;

// Numbers every opening and search, so that a finished search recognises its own session.
std::uint64_t next_search() {
  // One count serves all sessions, so a reopened session does not repeat an earlier one's number;
  // the first number given is 1.
  static std::uint64_t count = 0;  // main thread only
  return ++count;
}

// Null when the design had no such strip at opening. The pointer leads into s.saved, so it is good
// only while that session copy lives unchanged.
const Source* saved_strip(const AlignSession& s, const std::string& name) {
  const auto found = std::ranges::find(s.saved, name, &Source::name);
  return found == s.saved.end() ? nullptr : &*found;
}

// Delay step of a candidate: a positive delay goes to the aligned source, a negative one to the
// reference; neither delay goes below 0.
void delay_step(Source& aligned, Source& reference, float ms, bool flip) {
  // Delay is added to one strip instead of taken from the other: with the aligned strip at 2 ms
  // and the reference at 1 ms, a step of -3 leaves 2 and makes the reference 4.
  if (ms >= 0)
    aligned.delay_ms = std::max(aligned.delay_ms + ms, 0.0f);
  else
    reference.delay_ms = std::max(reference.delay_ms - ms, 0.0f);
  // Toggles the polarity, so a strip saved as inverted becomes normal.
  if (flip) aligned.invert = !aligned.invert;
}

void apply(const AlignSession& s, std::vector<Source>& strips, const std::optional<AlignCandidate>& candidate) {
  // The strips move into a Design for its lookup by name and move back at the end; in between, the
  // strips argument must not be read.
  engine::design::Design design{std::move(strips)};
  for (const std::string* name : {&s.source, &s.reference}) {
    Source& strip = design.source_mut(*name);
    const Source* saved = saved_strip(s, *name);
    // A strip that was not saved starts from a fresh one with the same name.
    const Source base = saved ? *saved : Source::make(*name);
    // Resetting before the candidate is added keeps tries from piling up: on a saved gain of 0 dB,
    // trying +3 and then +2 ends at 2, not 5.
    strip.gain_db = base.gain_db;
    strip.delay_ms = base.delay_ms;
    strip.invert = base.invert;
  }
  // Both strips exist now; find them again, the second lookup may have moved the first.
  Source& aligned = design.source_mut(s.source);
  Source& reference = design.source_mut(s.reference);
  if (candidate) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          // Level changes the aligned strip's gain alone and Delay shifts timing. The remaining
          // kind also sets corner frequencies, the high-pass on the upper strip and the low-pass
          // on the other, as source_upper decides.
          if constexpr (std::is_same_v<T, align_candidate::Level>) {
            aligned.gain_db += c.gain_db;
          } else if constexpr (std::is_same_v<T, align_candidate::Delay>) {
            delay_step(aligned, reference, c.ms, c.flip);
          } else {
            (c.source_upper ? aligned : reference).hp.hz = c.hp_hz;
            (c.source_upper ? reference : aligned).lp.hz = c.lp_hz;
            delay_step(aligned, reference, c.ms, c.flip);
          }
        },
        *candidate);
  }
  strips = std::move(design.sources);
}

}  // namespace

void open_alignment(const SharedCells& shared_cells, const ViewCells& view_cells, const ToolCells& tool_cells,
                    const std::string& source) {
  const auto& sources = shared_cells.engine.sources.peek();
  const auto other = std::ranges::find_if(sources, [&](const std::string& s) { return s != source; });
  view_cells.alignment.set(std::nullopt);
  shared_cells.note.set(std::string());
  AlignSession session;
  session.source = source;
  // With no other source the reference is an empty name.
  session.reference = other == sources.end() ? std::string() : *other;
  session.saved = shared_cells.engine.design.peek().sources;
  // The new number also makes a search still running for a replaced session fail its check.
  session.search = next_search();
  tool_cells.align_session.set(std::move(session));
}

// The cells are taken by value because the coroutine outlives the call that spawned it; references
// could dangle across the wait.
vdom::Task<void> alignment_search(SharedCells shared_cells, ViewCells view_cells, DesignCells design_cells,
                                  ToolCells tool_cells, PaneCells pane_cells, AlignMode mode) {
  const auto& open = tool_cells.align_session.peek();
  if (!open) co_return;
  // Copied, since the signal's value may change or empty during the wait.
  const AlignSession asked = *open;
  // The inputs are gathered here, on the window's thread, so the pooled work reads its own copies
  // and no signals.
  SearchInputs in{shared_cells.engine.traces.peek(), shared_cells.engine.design.peek(),
                  shared_cells.engine.position.peek()};
  auto search = [in = std::move(in), a = asked.source, b = asked.reference, mode] {
    return search_alignment(in, a, b, mode);
  };
  auto searching = vdom::blocking(std::move(search));  // named: g++ 12 loses awaited temporaries
  auto found = co_await std::move(searching);
  const auto& now = tool_cells.align_session.peek();
  if (!now || now->search != asked.search) co_return;  // closed or searched again meanwhile
  AlignSession s = *now;
  // A failed search shows its error and leaves the session open without candidates, so another
  // search can be run.
  if (!found) {
    shared_cells.note.set(found.error());
    s.mode = AlignMode::None;
    s.candidates.clear();
    s.note.clear();
    tool_cells.align_session.set(std::move(s));
    co_return;
  }
  // Must come before the text is moved into the session's note below.
  shared_cells.note.set(found->text);
  if (found->alignment) view_cells.alignment.set(std::move(found->alignment));
  s.mode = mode;
  s.candidates = std::move(found->candidates);
  s.chosen = 0;
  s.note = std::move(found->text);
  std::optional<AlignCandidate> first;
  // Copied out before the session, and the list with it, moves into the signal.
  if (!s.candidates.empty()) first = s.candidates.front();
  tool_cells.align_session.set(std::move(s));
  // Comes after the set because preview_candidate reads the session from the signal. With no
  // candidates, first is empty and the strips get just their saved values.
  preview_candidate(shared_cells, view_cells, design_cells, tool_cells, pane_cells, first);
}

void run_alignment(const SharedCells& shared_cells, const ViewCells& view_cells,
                   const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                   AlignMode mode) {
  if (!tool_cells.align_session.peek()) return;
  // An empty candidate writes the saved values back before the search takes its copy of the
  // design.
  preview_candidate(shared_cells, view_cells, design_cells, tool_cells, pane_cells, std::nullopt);
  view_cells.alignment.set(std::nullopt);
  // Renumbered before the spawn: the new search remembers this number, and one already under way
  // no longer matches.
  tool_cells.align_session.update([](std::optional<AlignSession>& s) { s->search = next_search(); });
  vdom::spawn(alignment_search(shared_cells, view_cells, design_cells, tool_cells, pane_cells, mode));
}

void preview_candidate(const SharedCells& shared_cells, const ViewCells& view_cells,
                       const DesignCells& design_cells, const ToolCells& tool_cells,
                       const PaneCells& pane_cells, const std::optional<AlignCandidate>& candidate) {
  const auto& open = tool_cells.align_session.peek();
  if (!open) return;
  const AlignSession s = *open;
  edit_design(shared_cells, [&](std::vector<Source>& strips) { apply(s, strips, candidate); });
  set_predicted(shared_cells, view_cells, design_cells, tool_cells, pane_cells, true);
}

// The index is stored as given and not checked against the list, so the caller must pass the
// candidate that belongs to it.
void choose_candidate(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DesignCells& design_cells, const ToolCells& tool_cells,
                      const PaneCells& pane_cells, std::uint64_t index, const AlignCandidate& candidate) {
  if (tool_cells.align_session.peek())
    tool_cells.align_session.update([&](std::optional<AlignSession>& s) { s->chosen = index; });
  preview_candidate(shared_cells, view_cells, design_cells, tool_cells, pane_cells, candidate);
}

void change_reference(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DesignCells& design_cells, const ToolCells& tool_cells,
                      const PaneCells& pane_cells, const std::string& value) {
  const auto& open = tool_cells.align_session.peek();
  // Remembered now because the update below resets the mode, and it decides both the restoring and
  // the new run.
  const AlignMode shown = open ? open->mode : AlignMode::None;
  // Done while the session still names the old reference; afterwards that strip would no longer be
  // reached and would keep the candidate's changes.
  if (shown != AlignMode::None)
    preview_candidate(shared_cells, view_cells, design_cells, tool_cells, pane_cells, std::nullopt);
  if (tool_cells.align_session.peek())
    tool_cells.align_session.update([&](std::optional<AlignSession>& s) {
      s->reference = value;
      s->mode = AlignMode::None;
      s->candidates.clear();
      s->note.clear();
      // Disowns a search still running against the old reference, even when no new run follows.
      s->search = next_search();
    });
  if (shown != AlignMode::None)
    run_alignment(shared_cells, view_cells, design_cells, tool_cells, pane_cells, shown);
}

void keep_alignment(const ViewCells& view_cells, const ToolCells& tool_cells) {
  tool_cells.align_session.set(std::nullopt);
  view_cells.alignment.set(std::nullopt);
}

void cancel_alignment(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const ToolCells& tool_cells) {
  if (!tool_cells.align_session.peek() || !is_connected(shared_cells.engine.link.peek())) return;
  const AlignSession s = *tool_cells.align_session.peek();
  // The session is closed first; the edit below works from the copy s.
  tool_cells.align_session.set(std::nullopt);
  edit_design(shared_cells, [&](std::vector<Source>& strips) {
    engine::design::Design design{std::move(strips)};
    for (const std::string* name : {&s.source, &s.reference})
      if (const Source* saved = saved_strip(s, *name)) design.source_mut(*name) = *saved;
    strips = std::move(design.sources);
  });
  view_cells.alignment.set(std::nullopt);
  shared_cells.note.set(std::string());
}

void clear_alignment(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DesignCells& design_cells, const ToolCells& tool_cells) {
  cancel_alignment(shared_cells, view_cells, tool_cells);
  // Repeated here because cancel_alignment returns early without a session or a connection, and
  // the result and note must go in those cases too.
  view_cells.alignment.set(std::nullopt);
  shared_cells.note.set(std::string());
  design_cells.selected_trace.set(std::nullopt);
}

void alignment_effect(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const ToolCells& tool_cells, const PaneCells& pane_cells) {
  // Called rather than peeked, so that a change of tab runs the effect again.
  const bool away = pane_cells.right_tab() != ALIGN_TAB;
  // The link is read too: a tab left while the engine was away puts the strips back once it is
  // here again, instead of leaving a hidden session that swallows every key.
  const bool connected = is_connected(shared_cells.engine.link());
  // Untracked, so that what cancel_alignment reads does not become a dependency of this effect.
  if (away && connected && tool_cells.align_session().has_value())
    vdom::untracked([&] { cancel_alignment(shared_cells, view_cells, tool_cells); });
}

void reset_on_project_change(const SharedCells& shared_cells, const ViewCells& view_cells,
                             const DesignCells& design_cells, const ToolCells& tool_cells,
                             const DialogCells& dialog_cells) {
  // Read by call to follow later loads; at 0 there is nothing to reset.
  if (shared_cells.engine.loaded() == 0) return;
  vdom::untracked([&] {
    // Dropped without an edit: the saved strips came from the earlier design and must not be
    // written into the new one.
    tool_cells.align_session.set(std::nullopt);
    view_cells.alignment.set(std::nullopt);
    shared_cells.note.set(std::string());
    design_cells.selected_trace.set(std::nullopt);
    tool_cells.fit_disagreement.set(FitDisagreement());
    dialog_cells.prompt.set(std::nullopt);
  });
}

}  // namespace ui::main_window
