/*
 * Lists the current strip's zones with their positions and air correction. zones_card_props works
 * out the rows from the strip, the traces and the settings; zones_card puts the split and air
 * steppers first and then lets zone_block append each zone's controls. Callbacks name a zone by
 * its index in the strip, which the zone edit functions take back. Zone and split edits go through
 * the design cells, while temperature and humidity go to the engine's settings and so aren't tied
 * to one strip.
 */
#include "src/ui/main_window/right_pane/eq/zones_card.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/icons.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/design/air_settings.hpp"
#include "src/ui/main_window/design/zone_edits.hpp"
#include "src/ui/main_window/design_views/air_band_text.hpp"
#include "src/ui/main_window/design_views/zone_rows.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

namespace btn = shared_ui::components::button;
namespace dd = shared_ui::components::dropdown;

constexpr std::string_view FROM_POSITIONS_HINT =
    "One zone per position this source has a used trace at. Pick a zone in the Fit card: its Fit places bands from "
    "Split Hz up, on top of the shared ones. Split at the bottom with the shared EQ off designs the zones on their own";
constexpr std::string_view REMOVE_HINT = "Remove this zone and its bands";
constexpr std::string_view AIR_HINT =
    "Give this zone back what the air absorbs over its throw, with one band fitted for the temperature and humidity "
    "in Config. Both fits work on what it leaves, so new weather moves the band alone";
constexpr std::string_view AUTO_HINT =
    "The throw from the measured delay of this zone's used trace, less the rig's latency";
// Each step's unit is in its name. The number of decimals shown is passed separately where the
// stepper is made.
constexpr double SPLIT_STEP_HZ = 100, AIR_C_STEP = 1, AIR_RH_STEP = 5, STRENGTH_STEP_PCT = 10, THROW_STEP_M = 1;

// Appends exactly four nodes per zone: position, strength, throw and air band. The last is a
// placeholder while the air correction is off, so switching it doesn't shift the places of later
// zones' rows.
void zone_block(std::vector<vdom::Node>& rows, const ZonesCardProps& p, const ZoneRow& zone,
                const std::vector<dd::Choice>& positions) {
  // Handlers capture this index and a copy of their callback by value, because the zone and the
  // props are references that may be gone by the time of a click.
  const std::uint64_t i = zone.index;
  // This disables strength, throw and Auto, but not the Air toggle, which has to stay usable to
  // switch the correction back on.
  const bool off = !zone.air.on;
  // Every zone has the same rows: their controls' names say which zone they are of.
  const std::string name = fmt::format("Zone {}", i + 1);
  // The visible label stays short while the accessible name also carries the zone: the second
  // zone's throw is labelled "Throw m" and named "Zone 2 Throw m". The label is needed twice, so
  // it isn't moved.
  const auto controls = [&](std::string label, std::vector<vdom::Node> children) {
    return plain_row(label, named_field(fmt::format("{} {}", name, label),
                                        vdom::el("div", {cls("controls")}, std::move(children))));
  };
  rows.push_back(vdom::el(
      "div", {cls("row item zone")},
      {
          named_field(name + " Position", dropdown(positions, zone.position,
                                                   [f = p.on_position, i](dd::Choice c) { f(i, c.first); })),
          vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                   .button_type(ButtonType::Flat)
                                                   .icon(shared_ui::icons::DELETE)
                                                   .hint(REMOVE_HINT)
                                                   .name(name + ": Remove")
                                                   .onclick([f = p.on_remove, i](vdom::Event&) { f(i); })
                                                   .build()),
      }));
  // The toggle gets no new state, just the zone's index; the flip itself happens in
  // toggle_zone_air.
  rows.push_back(controls("Air %", {toggle_button(ButtonType::Plain, "Air", AIR_HINT, zone.air.on, false,
                                                  [f = p.on_air, i](vdom::Event&) { f(i); }),
                                    stepper(zone.air.strength_pct, STRENGTH_STEP_PCT, 0, off,
                                            [f = p.on_strength, i](double v) { f(i, v); })}));
  // Auto shows as pressed while the zone holds no distance of its own. The stepper shows the row's
  // throw_m in either case, so there is a number to start from when stepping away from Auto.
  rows.push_back(controls(
      "Throw m", {stepper(zone.throw_m, THROW_STEP_M, 1, off, [f = p.on_throw, i](double v) { f(i, v); }),
                  toggle_button(ButtonType::Plain, "Auto", AUTO_HINT, !zone.air.distance_m.has_value(), off,
                                [f = p.on_auto_throw, i](vdom::Event&) { f(i); })}));
  // The band's text depends on the strip's Q convention, so q_as has to come from the same strip
  // as the zones.
  if (zone.air.on)
    rows.push_back(card_row("Air band", vdom::el("span", {cls("count"), vdom::span_role()},
                                                 {vdom::text(air_band_text(zone.air.band, p.q_as))})));
  else
    rows.push_back(vdom::placeholder());
}

}  // namespace

ZonesCardProps zones_card_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                                const engine::design::Source& shown) {
  // Traces and settings are read once here and used for both the rows and the fields below, so the
  // card shows throws and air values from the same state.
  const auto& traces = shared_cells.engine.traces();
  const auto& settings = shared_cells.engine.settings.read();
  return ZonesCardProps{
      .zones = zone_rows(shown, traces, settings),
      .positions = engine::trace::positions(traces),
      .split_hz = shown.split_hz,
      .temperature_c = settings.temperature_c,
      .humidity_pct = settings.humidity_pct,
      .q_as = shown.q_as,
      .no_sources = shared_cells.engine.sources().empty(),
      .on_from_positions =
          [&shared_cells, &design_cells](vdom::Event&) { add_zones_from_positions(shared_cells, design_cells); },
      .on_split = [&shared_cells, &design_cells](double v) { set_split_hz(shared_cells, design_cells, v); },
      .on_temperature = [&shared_cells](double v) { set_air_temperature(shared_cells, v); },
      .on_humidity = [&shared_cells](double v) { set_air_humidity(shared_cells, v); },
      .on_position =
          [&shared_cells, &design_cells](std::uint64_t i, const std::string& position) {
            // The index is the one the card was drawn with. It is resolved against the strip at
            // the time of the event, so the order of zones matters to these edits.
            set_zone_position(shared_cells, design_cells, i, position);
          },
      .on_remove = [&shared_cells, &design_cells](std::uint64_t i) { remove_zone(shared_cells, design_cells, i); },
      .on_air = [&shared_cells, &design_cells](std::uint64_t i) { toggle_zone_air(shared_cells, design_cells, i); },
      .on_auto_throw =
          [&shared_cells, &design_cells](std::uint64_t i) { measure_zone_throw(shared_cells, design_cells, i); },
      .on_strength =
          [&shared_cells, &design_cells](std::uint64_t i, double v) {
            set_zone_strength(shared_cells, design_cells, i, v);
          },
      .on_throw =
          [&shared_cells, &design_cells](std::uint64_t i, double v) { set_zone_throw(shared_cells, design_cells, i, v); },
  };
}

// Lays out what the props hold and reads no cell, so anything new the card shows has to be added
// in zones_card_props first.
vdom::Node zones_card(const ZonesCardProps& p) {
  std::vector<vdom::Node> rows;
  if (p.zones.empty()) {
    // Without zones the split and air steppers are left out, and the zone loop below adds nothing,
    // so this placeholder is the whole body.
    rows.push_back(vdom::placeholder());
  } else {
    // Zero decimals suit the 100 Hz step; the temperature stepper below shows one.
    rows.push_back(stepper_row("Split Hz", p.split_hz, SPLIT_STEP_HZ, 0, p.on_split));
    // The Readout card's own controls: one place sets the air the whole window uses.
    rows.push_back(stepper_row("Air °C", p.temperature_c, AIR_C_STEP, 1, p.on_temperature));
    rows.push_back(stepper_row("Air %RH", p.humidity_pct, AIR_RH_STEP, 0, p.on_humidity));
  }
  // The list is built once and handed to each zone block, since the zones all choose from the same
  // positions. Value and label are equal, so on_position gets the position's own text.
  std::vector<dd::Choice> positions;
  for (const auto& position : p.positions) positions.emplace_back(position, position);
  for (const auto& zone : p.zones) zone_block(rows, p, zone, positions);
  // The button is part of the card even when there are no zones, as it is how the first ones are
  // made here. It is disabled while there is no source to take them from.
  return card_with_buttons("kv-card", "Zones",
                           {labelled_button(ButtonType::Flat, "From positions", FROM_POSITIONS_HINT, p.no_sources,
                                            p.on_from_positions)},
                           std::move(rows));
}

}  // namespace ui::main_window
