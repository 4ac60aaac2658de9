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

constexpr double MOST_BOOST_DB = 12, BOOST_STEP_DB = 1;

vdom::Node move_toggle(const ToolCells& tool_cells, std::string_view label, std::string_view hint,
                       bool FitWhat::*flag) {
  return vdom::component(btn::default_button,
                         btn::default_buttonProps::builder()
                             .label(label)
                             .hint(hint)
                             .pressed(tool_cells.fit_what().*flag)
                             .fill(true)
                             .onclick([&tool_cells, flag](vdom::Event&) {
                               tool_cells.fit_what.update([flag](FitWhat& w) { w.*flag = !(w.*flag); });
                             })
                             .build());
}

vdom::Node zone_row(const SharedCells& shared_cells, const DesignCells& design_cells, const Source& shown) {
  if (shown.zones.empty()) return vdom::text("");
  std::vector<dd::Choice> options{{"", "Shared by all"}};
  for (std::size_t i = 0; i < shown.zones.size(); ++i) options.emplace_back(std::to_string(i), shown.zones[i].position);
  const auto zone = current_zone(shared_cells, design_cells);
  return card_row("Zone", dropdown(std::move(options), zone ? std::to_string(zone->first) : std::string(),
                                   [&design_cells](dd::Choice c) { choose_zone(design_cells, c.first); }));
}

bool can_fit(const SharedCells& shared_cells, const DesignCells& design_cells, const ToolCells& tool_cells,
             const Source& shown) {
  if (shared_cells.engine.sources().empty()) return false;
  const FitWhat what = tool_cells.fit_what();
  return current_zone(shared_cells, design_cells) || what.bands ||
         (shown.shaping.on && (what.gains || what.knees));
}

}  // namespace

vdom::Node fit_card(const SharedCells& shared_cells, const ViewCells& view_cells,
                    const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                    const Source& shown) {
  namespace sl = shared_ui::components::slider;
  const bool eye = shown.reflect_shown;
  return vdom::el(
      "div", {vdom::attr("class", "kv-card")},
      {card_header(
           "Fit",
           {labelled_button(
                ButtonType::Flat, "Fit",
                "Bring this source to the target over 40 Hz..16 kHz on the confidence-weighted "
                "average of the chosen positions, moving what the Move row allows: the shaping's "
                "gains and knees, then bands on what is left",
                !can_fit(shared_cells, design_cells, tool_cells, shown),
                [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells](vdom::Event&) {
                  run_fit(shared_cells, view_cells, design_cells, tool_cells, pane_cells);
                }),
            labelled_button(ButtonType::Flat, "Reset",
                            "Every band back to 0 dB, off, spread over the range; the shaping flat at the "
                            "nominal knees, on or off as it is",
                            false,
                            [&shared_cells, &design_cells](vdom::Event&) {
                              edit_current_strip(shared_cells, design_cells, reset_eq);
                            })}),
       zone_row(shared_cells, design_cells, shown),
       card_controls_row(
           "Move",
           {move_toggle(tool_cells, "Gains", "Let Fit move the shaping's gains", &FitWhat::gains),
            move_toggle(tool_cells, "Knees", "Let Fit move the shaping's knee frequencies", &FitWhat::knees),
            move_toggle(tool_cells, "PEQ", "Let Fit replace the parametric bands; off keeps them as they are",
                        &FitWhat::bands)}),
       card_row("Boost dB", stepper(tool_cells.fit_boost_db(), BOOST_STEP_DB, 1, false,
                                    [&tool_cells](double v) {
                                      if (std::isfinite(v))
                                        tool_cells.fit_boost_db.set(
                                            static_cast<float>(std::clamp(v, 0.0, MOST_BOOST_DB)));
                                    })),
       card_controls_row(
           "Reflections",
           {vdom::component(sl::default_slider, sl::default_sliderProps::builder()
                                                    .value(shown.reflect_trust)
                                                    .min(0)
                                                    .max(1)
                                                    .oninput([&shared_cells, &design_cells](double v) {
                                                      if (!std::isfinite(v)) return;
                                                      edit_current_strip(
                                                          shared_cells, design_cells, [v](Source& s) {
                                                            s.reflect_trust =
                                                                static_cast<float>(std::clamp(v, 0.0, 1.0));
                                                          });
                                                    })
                                                    .build()),
            vdom::component(
                btn::default_button,
                btn::default_buttonProps::builder()
                    .button_type(btn::ButtonType::Flat)
                    .icon(eye ? shared_ui::icons::PREVIEW : shared_ui::icons::TEXT_CUE_VISIBILITY_OFF)
                    .pressed(eye)
                    .hint("Draw Predicted without the reflections too, as far as the slider goes")
                    .onclick([&shared_cells, &design_cells](vdom::Event&) {
                      edit_current_strip(shared_cells, design_cells,
                                         [](Source& s) { s.reflect_shown = !s.reflect_shown; });
                    })
                    .build())})});
}

}  // namespace ui::main_window
