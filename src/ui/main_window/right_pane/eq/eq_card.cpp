#include "src/ui/main_window/right_pane/eq/eq_card.hpp"

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "src/ui/main_window/design_views/band_edits.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

namespace btn = shared_ui::components::button;
namespace dd = shared_ui::components::dropdown;
using engine::design::QConv;
using engine::design::Source;
using engine::eqfit::Band;

constexpr double HZ_STEP = 5, DB_STEP = 0.5;

// `edit` on band `i` of the list being edited; an index past the list changes nothing.
template <class F>
void edit_band(const SharedCells& shared_cells, const DesignCells& design_cells, std::size_t i, F edit) {
  edit_current_strip(shared_cells, design_cells, [&](Source& s) {
    if (i < s.bands.size()) edit(s.bands[i], s.q_as);
  });
}

vdom::Node band_row(const SharedCells& shared_cells, const DesignCells& design_cells, const Source& shown,
                    std::size_t i) {
  const Band& b = shown.bands[i];
  std::vector<dd::Choice> kinds;
  for (std::string_view k : {"PK", "LS", "HS"}) kinds.emplace_back(k, k);
  return vdom::el(
      "div",
      {cls(b.on && shown.peq ? "band" : "band off"),
       vdom::attr("title", fmt::format("{:.2f} oct", octaves(b.q)))},
      {vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                .button_type(btn::ButtonType::Flat)
                                                .label(std::to_string(i + 1))
                                                .hint("Band on or off")
                                                .pressed(b.on)
                                                .onclick([&shared_cells, &design_cells, i](vdom::Event&) {
                                                  edit_band(shared_cells, design_cells, i,
                                                            [](Band& band, QConv) { band.on = !band.on; });
                                                })
                                                .build()),
       dropdown(std::move(kinds), std::string(kind_code(b.kind)),
                [&shared_cells, &design_cells, i](dd::Choice c) {
                  edit_band(shared_cells, design_cells, i,
                            [&](Band& band, QConv) { choose_band_kind(band, c.first); });
                }),
       stepper(b.hz, HZ_STEP, 1, false,
               [&shared_cells, &design_cells, i](double v) {
                 edit_band(shared_cells, design_cells, i, [v](Band& band, QConv) { set_band_hz(band, v); });
               }),
       stepper(b.gain_db, DB_STEP, 1, false,
               [&shared_cells, &design_cells, i](double v) {
                 edit_band(shared_cells, design_cells, i, [v](Band& band, QConv) { set_band_gain(band, v); });
               }),
       stepper(shown_q(shown.q_as, b.q), q_step(shown.q_as), 1, false,
               [&shared_cells, &design_cells, i](double v) {
                 edit_band(shared_cells, design_cells, i,
                           [v](Band& band, QConv q_as) { set_band_q(band, q_as, v); });
               })});
}

}  // namespace

vdom::Node eq_card(const SharedCells& shared_cells, const DesignCells& design_cells,
                   const ToolCells& tool_cells, const Source& shown) {
  const bool selected = !tool_cells.shaping_open();
  std::vector<dd::Choice> convs;
  for (QConv c : {QConv::Rbj, QConv::Wing, QConv::AllenHeath, QConv::Galileo}) convs.emplace_back(q_option(c), q_option(c));
  std::vector<vdom::Node> children{
      card_header(
          "EQ",
          {vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                    .button_type(btn::ButtonType::Flat)
                                                    .label("On")
                                                    .hint("The parametric bands in or out of the strip")
                                                    .pressed(shown.peq)
                                                    .onclick([&shared_cells, &design_cells](vdom::Event&) {
                                                      edit_current_strip(shared_cells, design_cells,
                                                                         [](Source& s) { s.peq = !s.peq; });
                                                    })
                                                    .build()),
           vdom::component(btn::default_button,
                           btn::default_buttonProps::builder()
                               .button_type(btn::ButtonType::Flat)
                               .label("Reset")
                               .hint("Every band back to 0 dB, off, spread over the range")
                               .onclick([&shared_cells, &design_cells](vdom::Event&) {
                                 edit_current_strip(shared_cells, design_cells,
                                                    [](Source& s) { reset_bands(s.bands); });
                               })
                               .build())},
          selected),
      stepper_row("Bands", static_cast<double>(shown.bands.size()), 1, 0,
                  [&shared_cells, &design_cells](double v) {
                    edit_current_strip(shared_cells, design_cells,
                                       [v](Source& s) { set_band_count(s.bands, v); });
                  }),
      card_row("Q as", dropdown(std::move(convs), std::string(q_option(shown.q_as)),
                                [&shared_cells, &design_cells](dd::Choice c) {
                                  if (const auto conv = q_conv_of(c.first))
                                    edit_current_strip(shared_cells, design_cells,
                                                       [conv](Source& s) { s.q_as = *conv; });
                                })),
      card_controls_row("Shelves",
                        {vdom::component(btn::default_button,
                                         btn::default_buttonProps::builder()
                                             .label(shown.shelves ? "Allowed" : "Peaks only")
                                             .hint("Whether Fit may use low and high shelves; peaks only for "
                                                   "processors without shelving bands")
                                             .pressed(shown.shelves)
                                             .fill(true)
                                             .onclick([&shared_cells, &design_cells](vdom::Event&) {
                                               edit_current_strip(shared_cells, design_cells,
                                                                  [](Source& s) { s.shelves = !s.shelves; });
                                             })
                                             .build())}),
      vdom::el(
          "div", {cls("band head")},
          {vdom::el("span", {}, {}), vdom::el("span", {cls("unit"), vdom::span_role()}, {vdom::text("Type")}),
           vdom::el("span", {cls("unit"), vdom::span_role()}, {vdom::text("Hz")}),
           vdom::el("span", {cls("unit"), vdom::span_role()}, {vdom::text("dB")}),
           vdom::el("span", {cls("unit"), vdom::span_role()},
                    {vdom::text(std::string(q_head(shown.q_as)))})})};
  for (std::size_t i = 0; i < shown.bands.size(); ++i)
    children.push_back(band_row(shared_cells, design_cells, shown, i));
  // Buttons keep their clicks to themselves, so a press on a control selects the card too.
  const auto select = [&tool_cells](vdom::Event&) { tool_cells.shaping_open.set(false); };
  return vdom::el("div", {cls("kv-card"), vdom::on("click", select), vdom::on("mousedown", select)},
                  std::move(children));
}

}  // namespace ui::main_window
