/*
 * Offers the ways out for a design: a text file, a Galileo file, and the Wing with its remembered
 * routes. export_card_props reads the strips, the shown strip's routes and the preferred parts,
 * and binds each control to its action; export_card draws the part toggles, one row for each route
 * and the three export buttons. The toggles belong to the preferences, while each route carries
 * its own parts, which route_label spells out.
 */
#include "src/ui/main_window/right_pane/eq/export_card.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shared-ui/src/icons.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/design/export_actions.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

using engine::design::Parts;

constexpr std::string_view TEXT_HINT =
    "Write every strip as text in its processor's units (gain, delay, polarity, crossover, bands)";
constexpr std::string_view GALILEO_HINT =
    "Write this strip's EQ as a Compass setting file; load it onto an output with Compass's Load Setting File";
constexpr std::string_view WING_HINT =
    "Send this strip to a Behringer Wing channel, bus, main or matrix over OSC (UDP 2223)";
constexpr std::string_view FORGET_HINT = "Forget this route; nothing changes on the console";
constexpr std::string_view SEND_ALL_HINT =
    "Send every remembered route of every strip to the Wing again, as the strips are now";

// Ties a label to a flag of Parts by a pointer to member, so that one loop can draw a button for
// any flag and its click can say which one to flip.
struct PartToggle {
  std::string_view label;
  bool Parts::* flag;
};
constexpr PartToggle STRIP_PARTS[] = {
    {"EQ", &Parts::eq}, {"HP", &Parts::hp}, {"LP", &Parts::lp}, {"Delay", &Parts::delay}, {"Polarity", &Parts::polarity}};
// Kept apart from the strip's parts because this row is drawn only when the strip has zones.
constexpr PartToggle ZONE_PARTS[] = {{"Zone EQ", &Parts::zone_eq}, {"Air", &Parts::air}};

// Takes the table by reference to an array, so N comes from the table itself and a new entry needs
// no count changed.
template <std::size_t N>
vdom::Node part_toggles(const ExportCardProps& p, const PartToggle (&toggles)[N]) {
  std::vector<vdom::Node> buttons;
  // p.parts.*t.flag reads the flag the entry points to. The click handler keeps a copy of that
  // pointer and hands it to on_part, so it names the part to flip and sends no new value.
  for (const auto& t : toggles)
    buttons.push_back(toggle_button(ButtonType::Flat, t.label, "", p.parts.*t.flag, false,
                                    [f = p.on_part, flag = t.flag](vdom::Event&) { f(flag); }));
  // "HP" alone does not say it is a part of what is sent.
  return named_field("Parts",
                     vdom::el("div", {vdom::attr("class", "horizontal space-between")}, std::move(buttons)));
}

}  // namespace

// Needs a route whose destination is a Wing; std::get throws for another kind. A route to target 5
// with EQ and delay reads "5 ←: EQ Delay", and one for a zone named Left with both EQs reads "5 ←
// Left: EQ Zone EQ".
std::string route_label(const engine::design::Route& route) {
  const bool zone = !route.zone.empty();
  const Parts& p = route.parts;
  std::vector<std::string_view> on;
  // The zone flags count only when the route names a zone: a whole-strip route with zone_eq set
  // does not list "Zone EQ". The order here is the order in the label.
  const std::pair<bool, std::string_view> names[] = {
      {p.eq, "EQ"}, {zone && p.zone_eq, "Zone EQ"}, {zone && p.air, "Air"}, {p.hp, "HP"},
      {p.lp, "LP"}, {p.delay, "Delay"},             {p.polarity, "Pol"}};
  for (const auto& [flag, name] : names)
    if (flag) on.push_back(name);
  // The space before the zone is part of the argument, so a route without a zone leaves no gap
  // before the colon.
  return fmt::format("{} ←{}: {}", std::get<engine::design::Wing>(route.dest).target,
                     zone ? " " + route.zone : std::string(), fmt::join(on, " "));
}

// The rows come from the shown strip, but any_routes looks through all strips: "Send all" is
// offered even when the shown strip has no route of its own.
ExportCardProps export_card_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                                  const DialogCells& dialog_cells, const engine::design::Source& shown) {
  const auto& strips = shared_cells.engine.design().sources;
  return ExportCardProps{
      .no_sources = shared_cells.engine.sources().empty(),
      .parts = shared_cells.prefs.read().wing_parts,
      .has_zones = !shown.zones.empty(),
      .routes = shown.routes,
      .any_routes = std::ranges::any_of(strips, [](const auto& s) { return !s.routes.empty(); }),
      .on_text = [&shared_cells](vdom::Event&) { export_text(shared_cells); },
      .on_galileo = [&shared_cells, &design_cells](vdom::Event&) { export_galileo(shared_cells, design_cells); },
      .on_wing = [&shared_cells, &dialog_cells](vdom::Event&) { open_wing_prompt(shared_cells, dialog_cells); },
      .on_send_all = [&shared_cells](vdom::Event&) { send_all_routes(shared_cells); },
      .on_part = [&shared_cells](bool Parts::*flag) { flip_wing_part(shared_cells, flag); },
      .on_forget =
          [&shared_cells, &design_cells](std::uint64_t i) { forget_current_route(shared_cells, design_cells, i); },
  };
}

vdom::Node export_card(const ExportCardProps& p) {
  std::vector<vdom::Node> rows;
  rows.push_back(part_toggles(p, STRIP_PARTS));
  // The placeholder holds the second slot when there are no zones, so the rows after it keep their
  // places.
  rows.push_back(p.has_zones ? part_toggles(p, ZONE_PARTS) : vdom::placeholder());
  // A route is known to its button by its place in this list: the handler copies i and passes it
  // to forget_current_route, so the rows must follow the order of the strip's routes.
  for (std::uint64_t i = 0; i < p.routes.size(); ++i)
    // Each route's forget button is named by its route.
    rows.push_back(named_field(route_label(p.routes[i]),
                               vdom::el("div", {vdom::attr("class", "row item")},
                                        {vdom::el("span", {vdom::attr("class", "count"), vdom::span_role()},
                                                  {vdom::text(route_label(p.routes[i]))}),
                                         icon_button(shared_ui::icons::DELETE, FORGET_HINT,
                                                     [f = p.on_forget, i](vdom::Event&) { f(i); })})));
  rows.push_back(p.any_routes ? labelled_button(ButtonType::Plain, "Send all", SEND_ALL_HINT, false, p.on_send_all)
                              : vdom::placeholder());
  // The three exports get no_sources as their flag, where "Send all" passes false: that button is
  // left out altogether when there is nothing to send.
  return card_with_buttons("kv-card", "Export",
                           {labelled_button(ButtonType::Flat, "Text", TEXT_HINT, p.no_sources, p.on_text),
                            labelled_button(ButtonType::Flat, "Galileo file", GALILEO_HINT, p.no_sources,
                                            p.on_galileo),
                            labelled_button(ButtonType::Flat, "Wing", WING_HINT, p.no_sources, p.on_wing)},
                           std::move(rows));
}

}  // namespace ui::main_window
