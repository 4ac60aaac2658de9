/*
 * Builds the card that starts a fit of the current strip and sets what that fit may change.
 * fit_card_props gathers the cells and the shown strip into one props value, and fit_card lays
 * that value out as nodes without touching a cell. The callbacks hold the cells by reference, so
 * the cells must outlive the rendered card. The move flags and the boost figure live in the tool
 * cells, while the reflection settings live in the strip and change through edit_current_strip.
 */
#include "src/ui/main_window/right_pane/eq/fit_card.hpp"

#include <algorithm>
#include <cmath>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/slider.hpp"
#include "shared-ui/src/icons.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/design/fit.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

namespace btn = shared_ui::components::button;
namespace dd = shared_ui::components::dropdown;
using engine::design::Source;
using engine::eqfit::FitWhat;

// The stepper is given the step but not the maximum, so the upper bound holds through the clamp in
// on_boost.
constexpr double MOST_BOOST_DB = 12, BOOST_STEP_DB = 1;

vdom::Node move_toggle(std::string_view label, std::string_view hint, bool on, const Click& onclick) {
  return vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                  .label(label)
                                                  .hint(hint)
                                                  .pressed(on)
                                                  .fill(true)
                                                  .onclick(onclick)
                                                  .build());
}

// The pointer to member lets one handler serve gains, knees and bands. The flip works on the value
// held at click time, not the one the card was drawn with, so two quick clicks cancel out even
// before a redraw.
Click move_flip(const ToolCells& tool_cells, bool FitWhat::*flag) {
  return [&tool_cells, flag](vdom::Event&) {
    tool_cells.fit_what.update([flag](FitWhat& w) { w.*flag = !(w.*flag); });
  };
}

// Each zone's option carries its index as text, with the position as its label. Two zones at the
// same position therefore stay apart: their values are "0" and "1" though both labels read alike.
vdom::Node zone_row(const FitCardProps& p) {
  // An empty text node keeps this row's slot in the card's child list when the strip has no zones.
  if (p.zone_positions.empty()) return vdom::text("");
  std::vector<dd::Choice> options{{"", "Shared by all"}};
  for (std::size_t i = 0; i < p.zone_positions.size(); ++i) options.emplace_back(std::to_string(i), p.zone_positions[i]);
  return card_row("Zone", dropdown(std::move(options), p.zone ? std::to_string(*p.zone) : std::string(), p.on_zone));
}

}  // namespace

FitCardProps fit_card_props(const SharedCells& shared_cells, const ViewCells& view_cells,
                            const DesignCells& design_cells, const ToolCells& tool_cells,
                            const PaneCells& pane_cells, const Source& shown) {
  const auto zone = current_zone(shared_cells, design_cells);
  const FitWhat what = tool_cells.fit_what();
  // A fit needs a source and something to move. A chosen zone is enough by itself, whatever the
  // Move row says; otherwise bands must be allowed, or gains or knees with the shaping on. With
  // the shaping off and just Gains pressed, the button stays disabled until a zone is chosen.
  FitCardProps p{
      .can_fit = !shared_cells.engine.sources().empty() &&
                 (zone || what.bands || (shown.shaping.on && (what.gains || what.knees))),
      .zone_positions = {},
      .zone = zone ? std::optional(zone->first) : std::nullopt,
      .what = what,
      .boost_db = tool_cells.fit_boost_db(),
      .reflect_trust = shown.reflect_trust,
      .reflect_shown = shown.reflect_shown,
      .on_fit = [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells](vdom::Event&) {
        run_fit(shared_cells, view_cells, design_cells, tool_cells, pane_cells);
      },
      .on_reset = [&shared_cells, &design_cells](vdom::Event&) {
        // The strip is looked up when the button is clicked, so the reset goes to the one current
        // then.
        edit_current_strip(shared_cells, design_cells, reset_eq);
      },
      .on_gains = move_flip(tool_cells, &FitWhat::gains),
      .on_knees = move_flip(tool_cells, &FitWhat::knees),
      .on_bands = move_flip(tool_cells, &FitWhat::bands),
      .on_reflect_shown = [&shared_cells, &design_cells](vdom::Event&) {
        edit_current_strip(shared_cells, design_cells, [](Source& s) { s.reflect_shown = !s.reflect_shown; });
      },
      .on_zone = [&design_cells](dd::Choice c) { choose_zone(design_cells, c.first); },
      .on_boost = [&tool_cells](double v) {
        // std::clamp would let NaN through, since its comparisons with NaN are all false.
        // Non-finite input leaves the old value alone; finite input is bounded, so 15 is stored as
        // 12 and -1 as 0.
        if (std::isfinite(v))
          tool_cells.fit_boost_db.set(static_cast<float>(std::clamp(v, 0.0, MOST_BOOST_DB)));
      },
      .on_reflect_trust = [&shared_cells, &design_cells](double v) {
        // Returning here means that bad input makes no edit to the strip at all. A finite 1.3 is
        // stored as 1.
        if (!std::isfinite(v)) return;
        edit_current_strip(shared_cells, design_cells,
                           [v](Source& s) { s.reflect_trust = static_cast<float>(std::clamp(v, 0.0, 1.0)); });
      },
  };
  // Strip order must be kept: zone_row turns each place in this list into the value that
  // choose_zone receives.
  for (const auto& z : shown.zones) p.zone_positions.push_back(z.position);
  return p;
}

vdom::Node fit_card(const FitCardProps& p) {
  namespace sl = shared_ui::components::slider;
  // One flag picks both the icon and the pressed look, so the two can't disagree.
  const bool eye = p.reflect_shown;
  return vdom::el(
      "div", card_props("kv-card", "Fit"),
      {card_header(
           "Fit",
           {labelled_button(
                ButtonType::Flat, "Fit",
                "Bring this source to the target over 40 Hz..16 kHz on the confidence-weighted "
                "average of the chosen positions, moving what the Move row allows: the shaping's "
                "gains and knees, then bands on what is left",
                !p.can_fit, p.on_fit),
            labelled_button(ButtonType::Flat, "Reset",
                            "Every band back to 0 dB, off, spread over the range; the shaping flat at the "
                            "nominal knees, on or off as it is",
                            false, p.on_reset)}),
       zone_row(p),
       card_controls_row(
           "Move",
           {move_toggle("Gains", "Let Fit move the shaping's gains", p.what.gains, p.on_gains),
            move_toggle("Knees", "Let Fit move the shaping's knee frequencies", p.what.knees, p.on_knees),
            move_toggle("PEQ", "Let Fit replace the parametric bands; off keeps them as they are", p.what.bands,
                        p.on_bands)}),
       stepper_row("Boost dB", p.boost_db, BOOST_STEP_DB, 1, p.on_boost),
       card_controls_row(
           "Reflections",
           {vdom::component(sl::default_slider,
                            sl::default_sliderProps::builder()
                                .value(p.reflect_trust)
                                .min(0)
                                .max(1)
                                .oninput(p.on_reflect_trust)
                                .build()),
            vdom::component(
                btn::default_button,
                btn::default_buttonProps::builder()
                    .button_type(btn::ButtonType::Flat)
                    .icon(eye ? shared_ui::icons::PREVIEW : shared_ui::icons::TEXT_CUE_VISIBILITY_OFF)
                    .pressed(eye)
                    .hint("Draw Predicted without the reflections too, as far as the slider goes")
                    .onclick(p.on_reflect_shown)
                    .build())})});
}

}  // namespace ui::main_window
