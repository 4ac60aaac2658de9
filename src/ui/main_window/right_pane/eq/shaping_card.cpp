/*
 * Shows the current strip's broad shaping as a table with one line per band, and sends edits back
 * to the strip. shaping_card_props copies the shaping and makes the callbacks; shaping_card lays
 * out the header, the model list and the lines that shaping_row builds. Edits pass through
 * edit_shaping, which marks the card as chosen before changing the strip. The model decides how
 * many bands there are, what they are called and whether there is a slope column.
 */
#include "src/ui/main_window/right_pane/eq/shaping_card.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design_views/shaping_edits.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

namespace dd = shared_ui::components::dropdown;
using engine::design::Source;
using engine::eqfit::Shaping;
using engine::eqfit::ShapingModel;

constexpr double GAIN_STEP_DB = 0.5, KNEE_STEP_HZ = 5;
// Both name tables are indexed by band without a bounds check, so each needs one entry more than
// its model has knees.
constexpr const char* GALILEO_BANDS[] = {"Low", "Lo-mid", "Hi-mid", "High"};
constexpr const char* CALLISTO_BANDS[] = {"Low", "Lo-mid", "Mid", "Hi-mid", "High"};
// These are text because they double as the list's values. The current slope is matched through
// std::to_string, so an entry has to be spelled just as that prints it, such as "12".
constexpr const char* SLOPES[] = {"6", "12", "18", "24"};

vdom::Node span(std::string class_, std::string text = {}) {
  return vdom::el("span", {cls(std::move(class_))}, {vdom::text(std::move(text))});
}

// The card's controls reach it through buttons and lists that keep their clicks to themselves,
// so each edit selects the card too.
template <class F>
void edit_shaping(const SharedCells& shared_cells, const DesignCells& design_cells,
                  const ToolCells& tool_cells, F&& edit) {
  tool_cells.shaping_open.set(true);
  // The callers' lambdas capture their arguments by reference, so the edit has to run before this
  // call returns. It must not be stored for later.
  edit_current_strip(shared_cells, design_cells, [&](Source& strip) { edit(strip.shaping); });
}

// With value and label the same, a change callback receives the very text the user picked. Each
// string is used twice, hence copied rather than moved.
std::vector<dd::Choice> same_value_and_label(std::vector<std::string> texts) {
  std::vector<dd::Choice> out;
  for (auto& t : texts) out.emplace_back(t, t);
  return out;
}

// Builds one band's line with as many cells as the head has: four for Galileo, five for Callisto.
// The callbacks are copied into the controls' handlers together with the band, so the handlers
// don't depend on the props staying alive.
vdom::Node shaping_row(const ShapingCardProps& p, std::size_t band, const std::string& row_class) {
  const Shaping& s = p.shaping;
  const bool callisto = s.model == ShapingModel::Callisto;
  const std::size_t knees = knee_count(s.model);
  // The fields' names: the band's name, then the column's head.
  const std::string name = callisto ? CALLISTO_BANDS[band] : GALILEO_BANDS[band];
  // Bands count from 0 in the data and from 1 on screen: band 0 is shown as 1.
  std::vector<vdom::Node> cols{
      span("num", std::to_string(band + 1)), span("name", name),
      named_field(name + " dB", stepper(s.gain_db[band], GAIN_STEP_DB, 1, false,
                                        [f = p.on_gain, band](double v) { f(band, v); }, true))};
  // Knees lie between neighbouring bands, so the last band has none of its own. With three knees,
  // bands 0 to 2 get a knee field and band 3 doesn't.
  if (band < knees) {
    cols.push_back(
        named_field(name + " Knee Hz", stepper(
                                           s.hz[band], KNEE_STEP_HZ, KNEE_HZ_DECIMALS, false,
                                           [f = p.on_knee, band](double v) { f(band, v); }, true)));
    if (callisto)
      cols.push_back(named_field(name + " dB/oct",
                                 dropdown(same_value_and_label({std::begin(SLOPES), std::end(SLOPES)}),
                                          std::to_string(s.slope_db[band]),
                                          [f = p.on_slope, band](dd::Choice c) { f(band, c.first); }, false)));
  } else {
    // Blank cells stand in for the missing knee, and for Callisto the missing slope, so the last
    // line keeps the same columns as the others.
    cols.push_back(span(""));
    if (callisto) cols.push_back(span(""));
  }
  return vdom::el("div", {cls(row_class)}, std::move(cols));
}

}  // namespace

ShapingCardProps shaping_card_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                                    const ToolCells& tool_cells, const Source& shown) {
  // The shaping is a copy taken for drawing. The callbacks don't write to it: they change the
  // strip that is current when they run.
  return ShapingCardProps{
      .shaping = shown.shaping,
      .selected = tool_cells.shaping_open(),
      .on_on =
          [&shared_cells, &design_cells, &tool_cells](vdom::Event&) {
            edit_shaping(shared_cells, design_cells, tool_cells, [](Shaping& x) { x.on = !x.on; });
          },
      .on_reset =
          [&shared_cells, &design_cells, &tool_cells](vdom::Event&) {
            edit_shaping(shared_cells, design_cells, tool_cells, reset_shaping);
          },
      .on_select = [&tool_cells](vdom::Event&) { tool_cells.shaping_open.set(true); },
      .on_model =
          [&shared_cells, &design_cells, &tool_cells](dd::Choice c) {
            // The choice's value is the model name as listed in the card, so the names offered
            // there must be ones choose_shaping_model knows.
            edit_shaping(shared_cells, design_cells, tool_cells, [&](Shaping& x) { choose_shaping_model(x, c.first); });
          },
      .on_gain =
          [&shared_cells, &design_cells, &tool_cells](std::size_t band, double v) {
            edit_shaping(shared_cells, design_cells, tool_cells, [&](Shaping& x) { set_shaping_gain(x, band, v); });
          },
      .on_knee =
          [&shared_cells, &design_cells, &tool_cells](std::size_t band, double v) {
            edit_shaping(shared_cells, design_cells, tool_cells, [&](Shaping& x) { set_shaping_knee(x, band, v); });
          },
      .on_slope =
          [&shared_cells, &design_cells, &tool_cells](std::size_t band, const std::string& slope) {
            edit_shaping(shared_cells, design_cells, tool_cells,
                         [&](Shaping& x) { choose_shaping_slope(x, band, slope); });
          },
  };
}

vdom::Node shaping_card(const ShapingCardProps& p) {
  const Shaping& s = p.shaping;
  const bool callisto = s.model == ShapingModel::Callisto;
  const std::string band_class = callisto ? "band shaping callisto" : "band shaping";
  // The first head cell is blank because it sits above the band numbers.
  std::vector<vdom::Node> head{span(""), span("unit", "Band"), span("unit", "dB"), span("unit", "Knee Hz")};
  if (callisto) head.push_back(span("unit", "dB/oct"));

  std::vector<vdom::Node> children{
      card_header("Shaping",
                  {toggle_button(ButtonType::Flat, "On", "The broad shape in or out of the strip", s.on, false,
                                 p.on_on),
                   labelled_button(ButtonType::Flat, "Reset",
                                   "The shaping flat at the nominal knees, on or off as it is", false,
                                   p.on_reset)},
                  p.selected),
      card_row("Model", dropdown(same_value_and_label({"Galileo", "Callisto"}), std::string(model_name(s.model)),
                                 p.on_model, false)),
      vdom::el("div", {cls(band_class + " head")}, std::move(head))};
  // Off only adds a class to the lines. The fields stay enabled, so the shaping can be set up
  // before it is switched in.
  const std::string row_class = s.on ? band_class : band_class + " off";
  // The bound is inclusive because there is one band more than there are knees: three knees give
  // bands 0 to 3, which use up the four Galileo names.
  for (std::size_t band = 0; band <= knee_count(s.model); ++band) children.push_back(shaping_row(p, band, row_class));
  return vdom::el("div", card_props("kv-card", "Shaping", {vdom::on("click", p.on_select)}),
                  std::move(children));
}

}  // namespace ui::main_window
