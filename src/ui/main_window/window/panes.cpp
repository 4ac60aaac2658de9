#include "src/ui/main_window/window/panes.hpp"

#include "src/ui/main_window/right_pane/align/align_tab.hpp"
#include "src/ui/main_window/right_pane/eq/eq_tab.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/window/pane_resize.hpp"
#include "src/ui/main_window/left_pane/left_eq_list.hpp"
#include "src/ui/main_window/left_pane/left_lists.hpp"
#include "src/ui/main_window/right_pane/config/engine_card.hpp"
#include "src/ui/main_window/right_pane/config/generator_card.hpp"
#include "src/ui/main_window/right_pane/config/input_card.hpp"
#include "src/ui/main_window/right_pane/config/measurement_card.hpp"
#include "src/ui/main_window/right_pane/config/pinned_card.hpp"
#include "src/ui/main_window/right_pane/remote/remote_card.hpp"
#include "src/ui/main_window/right_pane/config/spl_card.hpp"
#include "vdom/runtime.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

vdom::Node splitter(const Cells& cells, Side side) {
  return vdom::el("div", {vdom::attr("class", "kv-splitter touch-drag no-hold-menu"),
                          vdom::on("mousedown", [&cells, side](vdom::Event& e) { start_pane_drag(cells, e, side); })});
}

vdom::Node pane_frame(const Cells& cells, const RenderValues& v, Side side, std::vector<vdom::Node> children = {}) {
  const bool right = side == Side::Right;
  std::string cls = right ? "kv-sidebar right" : "kv-sidebar";
  if (!v.connected) cls += " offline";
  return vdom::el("div", {vdom::attr("class", cls), vdom::attr("data-pane", right ? "right" : "left"),
                          vdom::attr("style", right ? v.right_width_style : v.left_width_style),
                          vdom::on("mounted", [&cells, side](vdom::Event& e) { keep_pane_node(cells, side, e); })},
                  std::move(children));
}

constexpr const char* RIGHT_TABS[] = {"Config", "Align", "EQ"};

vdom::Node tab_bar(const Cells& cells, std::uint64_t open) {
  std::vector<vdom::Node> buttons;
  for (std::uint64_t i = 0; i < std::size(RIGHT_TABS); ++i)
    buttons.push_back(vdom::el("button",
                               {vdom::attr("class", open == i ? "tab-btn active" : "tab-btn"),
                                vdom::on("click", [&cells, i](vdom::Event&) { cells.panes.right_tab.set(i); })},
                               {vdom::text(RIGHT_TABS[i])}));
  return vdom::el("div", {vdom::attr("class", "tab-bar")}, std::move(buttons));
}

// The list's content: the sound level form, else the open tab's (Config for any unknown index).
struct ListCards {
  InputCardProps input;
  SplCardProps spl;
  MeasurementCardProps measurement;
  ReadoutCardProps readout;
  GeneratorCardProps generator;
  EngineCardProps engine;
  RemoteCardProps remote;
};

std::vector<vdom::Node> right_list(std::uint64_t tab, bool spl, ListCards cards) {
  if (spl) return {vdom::component(input_card, std::move(cards.input)), vdom::component(spl_card, std::move(cards.spl))};
  if (tab == 1 || tab == 2) return {};
  std::vector<vdom::Node> list{vdom::component(input_card, std::move(cards.input)),
                               vdom::component(measurement_card, std::move(cards.measurement)),
                               vdom::component(readout_card, std::move(cards.readout)),
                               vdom::component(generator_card, std::move(cards.generator))};
  if (cards.engine.status != ui::link::login_item::Status::Unavailable)
    list.push_back(vdom::component(engine_card, std::move(cards.engine)));
  if (remote_card_shown(cards.remote)) list.push_back(vdom::component(remote_card, std::move(cards.remote)));
  return list;
}

}  // namespace

void keep_pane_node(const Cells& cells, Side side, vdom::Event& mounted) {
  if (!mounted.mounted()) return;
  cells.panes.pane_nodes.update([&](PaneNodes& nodes) { nodes[index_of(side)] = mounted.mounted(); });
}

namespace {

// The left pane's inputs: its rows are rebuilt only when these or the cells they read change,
// not on every live level the window shows.
struct LeftPaneProps {
  const Cells* cells;  // the window's, which outlive its tree
  RenderValues v;
  ProjectValues pv;
  bool operator==(const LeftPaneProps&) const = default;
};

vdom::Node left_pane_view(const LeftPaneProps& p) {
  const Cells& cells = *p.cells;
  return pane_frame(cells, p.v, Side::Left,
                    cells.panes.right_tab() == EQ_TAB ? left_eq_list(cells, p.pv) : left_lists(cells, p.pv));
}

}  // namespace

vdom::Node left_pane(const Cells& cells, const RenderValues& v, const ProjectValues& pv) {
  if (!v.left_shown) return vdom::placeholder();
  return vdom::view(left_pane_view, LeftPaneProps{&cells, v, pv});
}

vdom::Node left_splitter(const Cells& cells) { return splitter(cells, Side::Left); }

vdom::Node right_pane(const Cells& cells, const RenderValues& v, const ProjectValues& pv) {
  ListCards cards{use_input_card(cells, v.spl, v.driver_options, v.channel_options), use_spl_card(cells),
                  use_measurement_card(cells), use_readout_card(cells),
                  use_generator_card(cells, v.driver_options, v.out_channel_count), use_engine_card(cells),
                  use_remote_card(cells)};
  PinnedCardProps pinned = use_pinned_card(cells);
  if (!v.prefs.right_pane) return vdom::placeholder();
  const std::uint64_t tab = cells.panes.right_tab();
  std::vector<vdom::Node> children;
  if (!v.spl) children.push_back(tab_bar(cells, tab));
  auto list = right_list(tab, v.spl, std::move(cards));
  if (!v.spl && tab == ALIGN_TAB)
    for (const auto& name : cells.shared.engine.sources()) list.push_back(align_tab(cells, name));
  if (!v.spl && tab == EQ_TAB)
    for (auto& card : eq_tab(cells, pv.shown_strip)) list.push_back(std::move(card));
  children.push_back(vdom::el("div", {vdom::attr("class", "kv-list")}, std::move(list)));
  if (!v.spl) children.push_back(vdom::component(pinned_card, std::move(pinned)));
  return vdom::fragment({splitter(cells, Side::Right), pane_frame(cells, v, Side::Right, std::move(children))});
}

}  // namespace ui::main_window
