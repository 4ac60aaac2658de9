/*
 * Draws the parametric EQ of the shown strip and turns each control into an edit of the current
 * strip. eq_card_props copies the values to show and builds the callbacks; eq_card lays out the
 * header, the strip-wide rows and one band_row for each band. A band control reports its index and
 * new value, and edit_band looks the band up again inside edit_current_strip. The card does not
 * write to its props, so a change is seen when new props are built.
 */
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

// Steps of the Hz and dB steppers: 1000 Hz goes to 1005, and 0 dB goes to 0.5.
constexpr double HZ_STEP = 5, DB_STEP = 0.5;

// `edit` on band `i` of the list being edited; an index past the list changes nothing.
template <class F>
void edit_band(const SharedCells& shared_cells, const DesignCells& design_cells, std::size_t i, F edit) {
  // The index is checked inside the edit, against the strip as it is then and not as it was drawn:
  // with four bands left, a late call for index 4 does nothing. The strip's Q convention is passed
  // along because the Q edit needs it.
  edit_current_strip(shared_cells, design_cells, [&](Source& s) {
    if (i < s.bands.size()) edit(s.bands[i], s.q_as);
  });
}

// One line of the band table. Its cells must keep the order of the column heads in eq_card:
// number, type, Hz, dB, Q. Index 0 is shown as 1 and its fields are named "Band 1 Type", "Band 1
// Hz" and so on, while the callbacks still get 0.
vdom::Node band_row(const EqCardProps& p, std::size_t i) {
  const Band& b = p.bands[i];
  std::vector<dd::Choice> kinds;
  // The code serves as both value and label, so the text that comes back from a choice is the one
  // choose_band_kind gets.
  for (std::string_view k : {"PK", "LS", "HS"}) kinds.emplace_back(k, k);
  // The fields' names: the band's number, then the column's head.
  const std::string band = fmt::format("Band {}", i + 1);
  // A band that is on still looks off while the whole EQ is out: b.on true with p.peq false gives
  // "band off". Its button follows b.on alone, so the band's own state stays visible. The handlers
  // copy the callback and the index, because i is a parameter and is gone by the time of a click.
  return vdom::el(
      "div",
      {cls(b.on && p.peq ? "band" : "band off"),
       vdom::attr("title", fmt::format("{:.2f} oct", octaves(b.q)))},
      {vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                .button_type(ButtonType::Flat)
                                                .label(std::to_string(i + 1))
                                                .name(band)
                                                .hint("Band on or off")
                                                .pressed(b.on)
                                                .onclick([f = p.on_band_on, i](vdom::Event&) { f(i); })
                                                .build()),
       named_field(band + " Type", dropdown(std::move(kinds), std::string(kind_code(b.kind)),
                                            [f = p.on_band_kind, i](dd::Choice c) { f(i, c.first); })),
       named_field(band + " Hz", stepper(b.hz, HZ_STEP, BAND_HZ_DECIMALS, false,
                                         [f = p.on_band_hz, i](double v) { f(i, v); })),
       named_field(band + " dB",
                   stepper(b.gain_db, DB_STEP, 1, false, [f = p.on_band_gain, i](double v) { f(i, v); })),
       named_field(fmt::format("{} {}", band, q_head(p.q_as)),
                   stepper(shown_q(p.q_as, b.q), q_step(p.q_as), 1, false,
                           [f = p.on_band_q, i](double v) { f(i, v); }))});
}

}  // namespace

// Plain lambdas and no use_callback, as this runs only while the tab is open and hooks need a call
// on every render. The lambdas refer to the cells, which must outlive the props; shown is only
// read here, and its bands are copied.
EqCardProps eq_card_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                          const ToolCells& tool_cells, const Source& shown) {
  // Wraps an edit of the whole strip as a click handler. A toggle flips the value the strip has at
  // the click, not the one that was drawn.
  const auto strip = [&shared_cells, &design_cells](auto edit) {
    return [&shared_cells, &design_cells, edit](vdom::Event&) { edit_current_strip(shared_cells, design_cells, edit); };
  };
  // The EQ and Shaping cards share one flag, so this card is selected exactly while shaping_open
  // is false.
  return EqCardProps{
      .selected = !tool_cells.shaping_open(),
      .peq = shown.peq,
      .shelves = shown.shelves,
      .q_as = shown.q_as,
      .bands = shown.bands,
      .on_peq = strip([](Source& s) { s.peq = !s.peq; }),
      .on_reset = strip([](Source& s) { reset_bands(s.bands); }),
      .on_shelves = strip([](Source& s) { s.shelves = !s.shelves; }),
      // Buttons keep their clicks to themselves, so a press on a control selects the card too.
      .on_select = [&tool_cells](vdom::Event&) { tool_cells.shaping_open.set(false); },
      .on_band_count =
          [&shared_cells, &design_cells](double v) {
            edit_current_strip(shared_cells, design_cells, [v](Source& s) { set_band_count(s.bands, v); });
          },
      .on_q_as =
          [&shared_cells, &design_cells](dd::Choice c) {
            // Text that names no convention gives an empty result and leaves the strip unedited.
            if (const auto conv = q_conv_of(c.first))
              edit_current_strip(shared_cells, design_cells, [conv](Source& s) { s.q_as = *conv; });
          },
      .on_band_on =
          [&shared_cells, &design_cells](std::size_t i) {
            edit_band(shared_cells, design_cells, i, [](Band& band, QConv) { band.on = !band.on; });
          },
      .on_band_kind =
          [&shared_cells, &design_cells](std::size_t i, const std::string& kind) {
            edit_band(shared_cells, design_cells, i, [&](Band& band, QConv) { choose_band_kind(band, kind); });
          },
      .on_band_hz =
          [&shared_cells, &design_cells](std::size_t i, double v) {
            edit_band(shared_cells, design_cells, i, [v](Band& band, QConv) { set_band_hz(band, v); });
          },
      .on_band_gain =
          [&shared_cells, &design_cells](std::size_t i, double v) {
            edit_band(shared_cells, design_cells, i, [v](Band& band, QConv) { set_band_gain(band, v); });
          },
      .on_band_q =
          [&shared_cells, &design_cells](std::size_t i, double v) {
            // Takes the convention from the strip being edited, because the stepper's number is a
            // shown Q and not the stored one: band_row made it with shown_q, and set_band_q gets
            // the convention it has to be read in.
            edit_band(shared_cells, design_cells, i, [v](Band& band, QConv q_as) { set_band_q(band, q_as, v); });
          },
  };
}

vdom::Node eq_card(const EqCardProps& p) {
  std::vector<dd::Choice> convs;
  // The option's text is its value too, so q_conv_of has to recognise what q_option writes;
  // otherwise the choice would be dropped.
  for (QConv c : {QConv::Rbj, QConv::Wing, QConv::AllenHeath, QConv::Galileo}) convs.emplace_back(q_option(c), q_option(c));
  // The fixed rows come first and the table's head last, so that the bands can be appended right
  // below it. The head starts with an empty span, which stands over the number buttons and keeps
  // Type, Hz, dB and Q above their own columns.
  std::vector<vdom::Node> children{
      card_header(
          "EQ",
          {toggle_button(ButtonType::Flat, "On", "The parametric bands in or out of the strip", p.peq, false,
                         p.on_peq),
           labelled_button(ButtonType::Flat, "Reset", "Every band back to 0 dB, off, spread over the range", false,
                           p.on_reset)},
          p.selected),
      stepper_row("Bands", static_cast<double>(p.bands.size()), 1, 0, p.on_band_count),
      card_row("Q as", dropdown(std::move(convs), std::string(q_option(p.q_as)), p.on_q_as)),
      card_controls_row("Shelves",
                        {vdom::component(btn::default_button,
                                         btn::default_buttonProps::builder()
                                             .label(p.shelves ? "Allowed" : "Peaks only")
                                             .hint("Whether Fit may use low and high shelves; peaks only for "
                                                   "processors without shelving bands")
                                             .pressed(p.shelves)
                                             .fill(true)
                                             .onclick(p.on_shelves)
                                             .build())}),
      vdom::el(
          "div", {cls("band head")},
          {vdom::el("span", {}, {}), vdom::el("span", {cls("unit"), vdom::span_role()}, {vdom::text("Type")}),
           vdom::el("span", {cls("unit"), vdom::span_role()}, {vdom::text("Hz")}),
           vdom::el("span", {cls("unit"), vdom::span_role()}, {vdom::text("dB")}),
           vdom::el("span", {cls("unit"), vdom::span_role()}, {vdom::text(std::string(q_head(p.q_as)))})})};
  // Added in list order, since a row's place is the index its callbacks send back.
  for (std::size_t i = 0; i < p.bands.size(); ++i) children.push_back(band_row(p, i));
  // Both events lead to the same handler. A press followed by a click runs it twice, which changes
  // nothing more, as it sets the same false again.
  return vdom::el(
      "div",
      card_props("kv-card", "EQ", {vdom::on("click", p.on_select), vdom::on("mousedown", p.on_select)}),
      std::move(children));
}

}  // namespace ui::main_window
