/*
 * Draws a source's strip card and, while a session aligns that source, the panel under it. The
 * panel is built from a copy of the session plus handlers that call the alignment functions on the
 * window's cells, so a click changes the cells and the next render shows the outcome. The
 * session's candidates feed both the line that says what is applied and the buttons that offer the
 * choices. Two page scripts handle scrolling and focus, and they depend on the order of elements
 * built here.
 */
#include "src/ui/main_window/right_pane/align/align_tab.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "shared-ui/src/components/dropdown.hpp"
#include "shared-ui/src/components/page_script.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/right_pane/align/strip_card.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

namespace dd = shared_ui::components::dropdown;

// One search button of the panel: the mode it starts, its caption and its hint.
struct ModeButton {
  AlignMode mode;
  const char* label;
  const char* hint;
};
// Buttons appear in this order. A row's mode is handed to the search and is also compared with the
// session's mode to show which button is pressed.
constexpr ModeButton MODE_BUTTONS[] = {
    {AlignMode::Level, "Level",
     "Add to this source's gain so it matches the reference over the band where both play within 10 dB, as they "
     "come out of their strips"},
    {AlignMode::Delay, "Delay",
     "Delay and polarity that best sum this source with the reference here; delays that sum the same are offered "
     "below"},
    {AlignMode::DelayAll, "Delay, all positions",
     "One delay and polarity across every position that has both; reports what each seat gives up"},
    {AlignMode::Crossover, "Crossover",
     "Corners for the HP and LP switched on in the two strips, with the filter types set there: every pair an octave "
     "either side of the current ones, each aligned across all positions, flattest sum first"},
};

// The panel opens under its source's card, which may stand low in the list, and a search's
// results make it taller: its results and closing buttons, its last row, would stand out of
// sight until the list is scrolled.
constexpr std::string_view SHOW_PANEL_SCRIPT = R"({
  const panel = document.querySelector('.kv-align');
  panel?.scrollIntoView({ block: 'nearest' });
  panel?.lastElementChild?.scrollIntoView({ block: 'nearest' });
})";

// The strip's Align button that opened the panel is disabled while it is open, which leaves the
// focus nowhere, or on the control the window put in its place (`_kvStandIn`): the panel takes
// it. Once the panel has closed with the focus in it, the focus goes back to that button (the
// first of its card's header), enabled again by then.
constexpr std::string_view PANEL_FOCUS_SCRIPT = R"({
  const panel = document.querySelector('.kv-align');
  if (panel && !panel._kvFocus) {
    panel._kvFocus = true;
    const lost = () =>
      !document.activeElement || document.activeElement === document.body || document.activeElement === window._kvStandIn;
    if (lost() || document.activeElement.disabled) panel.focus({ preventScroll: true });
    const card = panel.previousElementSibling;
    new MutationObserver((_, watch) => {
      if (panel.isConnected) return;
      watch.disconnect();
      const align = card && card.isConnected ? card.querySelector('.folder button') : null;
      if (lost() && align) align.focus();
    }).observe(panel.parentNode, { childList: true });
  }
})";

void run_page_script(std::string_view script) { shared_ui::components::run_script(std::string(script)); }

// The sign of a delay says which strip carries it: +1.25 delays the source, -1.25 delays the
// reference by 1.25. Callers print the absolute value beside the name returned here. The result
// refers into the session, so it must not outlive it.
const std::string& delayed(const AlignSession& s, float ms) { return ms >= 0 ? s.source : s.reference; }

vdom::Node bold(std::string text) { return vdom::el("b", {}, {vdom::text(std::move(text))}); }

// The applied line: plain and bold parts in order.
vdom::Node applied_line(const AlignSession& s) {
  std::vector<vdom::Node> parts;
  const auto plain = [&](std::string t) { parts.push_back(vdom::text(std::move(t))); };
  // The flip is always worded for the source, even when a negative delay puts the delay on the
  // reference.
  const auto flip = [&](bool on) {
    if (!on) return;
    plain(fmt::format(", polarity of {} ", s.source));
    parts.push_back(bold("flipped"));
  };
  // An index at or past the end means that no candidate is chosen, which also covers an empty
  // list. This test must stay ahead of the branches below, since they index the list with it.
  if (s.chosen >= s.candidates.size()) {
    plain("Nothing applied yet; Predicted shows the strips as they are");
  } else if (const auto* l = std::get_if<align_candidate::Level>(&s.candidates[s.chosen])) {
    plain(fmt::format("Gain of {}: ", s.source));
    parts.push_back(bold(fmt::format("{:+.1f} dB", l->gain_db)));
    plain(fmt::format(" to match {} over {}..{} Hz", s.reference, l->lo_hz, l->hi_hz));
  } else if (const auto* d = std::get_if<align_candidate::Delay>(&s.candidates[s.chosen])) {
    plain(fmt::format("Delay of {}: ", delayed(s, d->ms)));
    // The name already tells which strip is delayed, so the number is made positive and gets a
    // plus sign: -1.25 reads "+1.25 ms" after the reference's name.
    parts.push_back(bold(fmt::format("{:+.2f} ms", std::fabs(d->ms))));
    flip(d->flip);
  } else {
    // The last branch takes the candidate to be a Crossover; std::get throws for any other kind,
    // so a new kind needs its own branch before this one, and in candidate_label too.
    const auto& x = std::get<align_candidate::Crossover>(s.candidates[s.chosen]);
    // The upper strip gets the highpass and the lower one the lowpass; source_upper says which of
    // the two the aligned source is.
    const std::string& upper = x.source_upper ? s.source : s.reference;
    const std::string& lower = x.source_upper ? s.reference : s.source;
    plain(fmt::format("HP of {}: ", upper));
    parts.push_back(bold(fmt::format("{} Hz", x.hp_hz)));
    plain(fmt::format(", LP of {}: ", lower));
    parts.push_back(bold(fmt::format("{} Hz", x.lp_hz)));
    plain(fmt::format(", delay of {}: ", delayed(s, x.ms)));
    parts.push_back(bold(fmt::format("{:+.2f} ms", std::fabs(x.ms))));
    flip(x.flip);
    plain(fmt::format(", ripple {:.1f} dB", x.ripple_db));
  }
  return vdom::el("div", {vdom::attr("class", "result")}, std::move(parts));
}

}  // namespace

// Short form of the applied line, one wording per kind of candidate: "Sub +2.5 dB", "Sub 1.25 ms
// inv" or "HP 90 / LP 80, 1.2 dB". The last number of a crossover is its ripple.
std::string candidate_label(const AlignSession& s, const AlignCandidate& c) {
  if (const auto* l = std::get_if<align_candidate::Level>(&c)) return fmt::format("{} {:+.1f} dB", s.source, l->gain_db);
  if (const auto* d = std::get_if<align_candidate::Delay>(&c))
    return fmt::format("{} {:.2f} ms{}", delayed(s, d->ms), std::fabs(d->ms), d->flip ? " inv" : "");
  const auto& x = std::get<align_candidate::Crossover>(c);
  return fmt::format("HP {} / LP {}, {:.1f} dB", x.hp_hz, x.lp_hz, x.ripple_db);
}

AlignPanelProps align_panel_props(const SharedCells& shared_cells, const ViewCells& view_cells,
                                  const DesignCells& design_cells, const ToolCells& tool_cells,
                                  const PaneCells& pane_cells, const AlignSession& session) {
  // A source can't be its own reference, so it is left out; with no other source the list is
  // empty.
  std::vector<std::string> references;
  for (const auto& name : shared_cells.engine.sources())
    if (name != session.source) references.push_back(name);
  // The session is copied into the props, but the handlers keep references to the cells, which
  // therefore have to live longer than the panel. The mode, reference or candidate arrives as an
  // argument when the handler is called.
  return AlignPanelProps{
      .session = session,
      .references = std::move(references),
      .on_search =
          [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells](AlignMode mode) {
            run_alignment(shared_cells, view_cells, design_cells, tool_cells, pane_cells, mode);
          },
      .on_reference =
          [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells](std::string reference) {
            change_reference(shared_cells, view_cells, design_cells, tool_cells, pane_cells, reference);
          },
      .on_candidate =
          [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells](std::uint64_t index,
                                                                                const AlignCandidate& c) {
            choose_candidate(shared_cells, view_cells, design_cells, tool_cells, pane_cells, index, c);
          },
      .on_cancel = [&shared_cells, &view_cells,
                    &tool_cells](vdom::Event&) { cancel_alignment(shared_cells, view_cells, tool_cells); },
      .on_accept = [&view_cells, &tool_cells](vdom::Event&) { keep_alignment(view_cells, tool_cells); },
  };
}

vdom::Node align_panel(const AlignPanelProps& p) {
  using vdom::attr;
  using vdom::el;
  const AlignSession& s = p.session;
  std::vector<dd::Choice> references;
  // The name serves as both halves of the choice, so the first half the dropdown hands back is the
  // source name itself.
  for (const auto& name : p.references) references.emplace_back(name, name);
  std::vector<vdom::Node> modes;
  // Each handler takes its own copy of the callback and the mode, because p and m are gone by the
  // time the button is clicked.
  for (const auto& m : MODE_BUTTONS)
    modes.push_back(toggle_button(ButtonType::Plain, m.label, m.hint, s.mode == m.mode, false,
                                  [on = p.on_search, mode = m.mode](vdom::Event&) { on(mode); }));
  // These parts are present in every state of the session; the note, the advice and the candidate
  // buttons are appended below only when there is something to show.
  std::vector<vdom::Node> children{
      el("div", {attr("class", "alert-title")}, {vdom::text(fmt::format("Align {}", s.source))}),
      el("div", {attr("class", "row")},
         {el("div", {attr("class", "label")}, {vdom::text("to")}),
          named_field("to", vdom::component(dd::dropdown,
                                            dd::dropdownProps::builder()
                                                .options(std::move(references))
                                                .fill(true)
                                                .value(s.reference)
                                                .onchange([on = p.on_reference](dd::Choice c) {
                                                  on(c.first);
                                                })
                                                .build()))}),
      el("div", {attr("class", "row")}, std::move(modes)),
      applied_line(s),
  };
  // Each search that ends draws its note anew, and its mounting brings the results into view.
  if (!s.note.empty())
    children.push_back(vdom::keyed(
        fmt::format("{} {}", s.search, s.note),
        el("div",
           {attr("class", "result"), vdom::on("mounted", [](vdom::Event&) { run_page_script(SHOW_PANEL_SCRIPT); })},
           {vdom::text(s.note)})));
  // With a single candidate there is nothing to weigh up, so the advice waits for two, while the
  // button row below appears from one on.
  if (s.candidates.size() >= 2)
    children.push_back(el("div", {attr("class", "result")},
                          {vdom::text(s.mode == AlignMode::Crossover
                                          ? "Flattest first; pick by what the boxes can take, Predicted shows the chosen one"
                                          : "These delays sum within 0.5 dB of each other; pick by geometry, Predicted "
                                            "shows the chosen one")}));
  if (!s.candidates.empty()) {
    std::vector<vdom::Node> offers;
    // The position in the list is the candidate's identity: it is compared with s.chosen to show
    // the pressed button and is sent back together with a copy of the candidate, so the handler
    // doesn't depend on this render's session.
    for (std::uint64_t i = 0; i < s.candidates.size(); ++i)
      offers.push_back(toggle_button(
          ButtonType::Flat, candidate_label(s, s.candidates[i]), "Apply this one", i == s.chosen, false,
          [on = p.on_candidate, i, c = s.candidates[i]](vdom::Event&) { on(i, c); }));
    children.push_back(el("div", {attr("class", "row")}, std::move(offers)));
  }
  // This row must stay the last child, since SHOW_PANEL_SCRIPT scrolls the panel's last element
  // into view to reveal these buttons.
  children.push_back(
      el("div", {attr("class", "row")},
         {el("div", {attr("class", "fill")}),
          labelled_button(ButtonType::Flat, "Cancel",
                          "Put every strip back to how it was when this alignment started (Escape)", false,
                          p.on_cancel),
          labelled_button(ButtonType::Plain, "Accept", "Keep the strips as they are now", false,
                          p.on_accept)}));
  // A group named by its title, as the cards are: "Level" and "Cancel" say whose they are in it.
  return el("div",
            card_props("kv-align", fmt::format("Align {}", s.source),
                       {attr("tabindex", "-1"), vdom::on("mounted",
                                                         [](vdom::Event&) {
                                                           // Scrolling comes first; the focus script then
                                                           // focuses with preventScroll, so the position
                                                           // reached here is kept.
                                                           run_page_script(SHOW_PANEL_SCRIPT);
                                                           // The panel can take the focus only because of its
                                                           // tabindex of -1. The script marks the element with
                                                           // _kvFocus, so running it again on the same panel
                                                           // adds no second observer.
                                                           run_page_script(PANEL_FOCUS_SCRIPT);
                                                         })}),
            std::move(children));
}

vdom::Node align_tab(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DesignCells& design_cells, const ToolCells& tool_cells,
                     const PaneCells& pane_cells, const std::string& name) {
  // The session belongs to the whole window, not to this card: the same value decides below
  // whether Align is enabled and whether the panel goes under this card.
  const auto& session = tool_cells.align_session();
  // Aligning needs a second source to compare with and a stopped measurement. An open session
  // disables the button on every card, so one can't be started over another.
  const bool can_align = shared_cells.engine.sources().size() >= 2 && !session &&
                         !shared_cells.running();  // the run state, not the live view: no render per frame
  // The card gets a copy of the strip to draw and also the design itself, from which its handlers
  // read the strip afresh before an edit.
  StripCardProps props{
      .name = name,
      .strip = strip_of(shared_cells, name),
      .can_align = can_align,
      .design = shared_cells.engine.design,
      .on_change =
          [&shared_cells](engine::design::Source s) {
            // The strip is found by the name it carries and replaced whole, so an edit in the card
            // must leave the name as it was. The inner lambda borrows s, which lives only as long
            // as this call.
            edit_named_strip(shared_cells, s.name, [&](engine::design::Source& strip) { strip = s; });
          },
      .on_align = [&shared_cells, &view_cells, &tool_cells](
                      std::string source) { open_alignment(shared_cells, view_cells, tool_cells, source); },
  };
  // The card goes first and the panel directly after it: PANEL_FOCUS_SCRIPT takes the panel's
  // previous sibling as the card whose Align button gets the focus back.
  std::vector<vdom::Node> parts{vdom::component(strip_card, std::move(props))};
  // The name test puts the panel under one card only, though each card's render sees the same
  // session.
  if (session && session->source == name)
    parts.push_back(align_panel(
        align_panel_props(shared_cells, view_cells, design_cells, tool_cells, pane_cells, *session)));
  // A fragment adds no element of its own, so card and panel are true siblings in the page, as the
  // focus script expects.
  return vdom::fragment(std::move(parts));
}

}  // namespace ui::main_window
