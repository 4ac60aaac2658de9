/*
 * Builds the two side panes and the splitters that resize them. Both panes share one frame, which
 * carries the width style, the inert flag and the mounted handler that keeps the element for
 * pane_resize to measure. The left pane is a view of its own with comparable props, while the
 * right one is built in place: its card hooks run first, then the visibility check, then the list
 * for the sound level form or the open tab. The right_tab cell steers both sides, since the EQ tab
 * also swaps the left pane's list.
 */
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

// The handler keeps a reference to pane_cells, so the cells must outlive the rendered tree.
vdom::Node splitter(const PaneCells& pane_cells, Side side) {
  return vdom::el(
      "div",
      {vdom::attr("class", "kv-splitter touch-drag no-hold-menu"),
       vdom::on("mousedown", [&pane_cells, side](vdom::Event& e) { start_pane_drag(pane_cells, e, side); })});
}

// The data-pane value must stay the one pane_width_script selects by, or a drag would no longer
// move the pane.
vdom::Node pane_frame(const PaneCells& pane_cells, const RenderValues& v, Side side, bool inert,
                      std::vector<vdom::Node> children = {}) {
  const bool right = side == Side::Right;
  std::string cls = right ? "kv-sidebar right" : "kv-sidebar";
  if (!v.connected) cls += " offline";
  return vdom::el(
      "div",
      {vdom::attr("class", cls), vdom::attr("data-pane", right ? "right" : "left"),
       vdom::attr("style", right ? v.right_width_style : v.left_width_style),
       vdom::attr("inert", inert),
       vdom::on("mounted", [&pane_cells, side](vdom::Event& e) { keep_pane_node(pane_cells, side, e); })},
      std::move(children));
}

// A label's position is the number stored in right_tab. right_list tests 1 and 2 directly, so a
// new order here needs the same change there.
constexpr const char* RIGHT_TABS[] = {"Config", "Align", "EQ"};

// An open index past the last label, such as 3, marks no button active, though right_list then
// shows the Config cards.
vdom::Node tab_bar(const PaneCells& pane_cells, std::uint64_t open) {
  std::vector<vdom::Node> buttons;
  for (std::uint64_t i = 0; i < std::size(RIGHT_TABS); ++i)
    buttons.push_back(
        vdom::el("button",
                 {vdom::attr("class", open == i ? "tab-btn active" : "tab-btn"), vdom::attr("role", "tab"),
                  vdom::attr("aria-selected", open == i ? "true" : "false"),
                  vdom::on("click", [&pane_cells, i](vdom::Event&) { pane_cells.right_tab.set(i); })},
                 {vdom::text(RIGHT_TABS[i])}));
  return vdom::el("div", {vdom::attr("class", "tab-bar"), vdom::attr("role", "tablist")}, std::move(buttons));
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

// The form wins over the tab. Tabs 1 and 2 return an empty list, which right_pane then fills
// itself; other indexes, 0 and 7 alike, get the Config cards. The cards are taken by value so that
// each can be moved into its component.
std::vector<vdom::Node> right_list(std::uint64_t tab, bool spl, ListCards cards) {
  if (spl) return {vdom::component(input_card, std::move(cards.input)), vdom::component(spl_card, std::move(cards.spl))};
  if (tab == 1 || tab == 2) return {};
  std::vector<vdom::Node> list{vdom::component(input_card, std::move(cards.input)),
                               vdom::component(measurement_card, std::move(cards.measurement)),
                               vdom::component(readout_card, std::move(cards.readout)),
                               vdom::component(generator_card, std::move(cards.generator))};
  // The status is read before the move, while the props still hold their values.
  if (cards.engine.status != ui::link::login_item::Status::Unavailable)
    list.push_back(vdom::component(engine_card, std::move(cards.engine)));
  if (remote_card_shown(cards.remote)) list.push_back(vdom::component(remote_card, std::move(cards.remote)));
  return list;
}

}  // namespace

// An event without an element leaves the earlier node in place.
void keep_pane_node(const PaneCells& pane_cells, Side side, vdom::Event& mounted) {
  if (!mounted.mounted()) return;
  pane_cells.pane_nodes.update([&](PaneNodes& nodes) { nodes[index_of(side)] = mounted.mounted(); });
}

namespace {

// The left pane's inputs: its rows are rebuilt only when these or the cells they read change,
// not on every live level the window shows.
struct LeftPaneProps {
  const Cells* cells;  // the window's, which outlive its tree
  RenderValues v;
  ProjectValues pv;
  bool inert;
  // The cells compare by address, so a change inside them does not make the props unequal; the
  // view picks it up through its own reads.
  bool operator==(const LeftPaneProps&) const = default;
};

// The tab is read inside the view rather than passed as a prop, so switching to or from EQ changes
// the list even when the props stay equal.
vdom::Node left_pane_view(const LeftPaneProps& p) {
  const Cells& cells = *p.cells;
  return pane_frame(cells.panes, p.v, Side::Left, p.inert,
                    cells.panes.right_tab() == EQ_TAB
                        ? left_eq_list(cells.shared, cells.view, cells.design, cells.tools, cells.dialogs,
                                       cells.panes, p.pv)
                        : left_lists(cells.shared, cells.view, cells.design, cells.tools, cells.dialogs,
                                     cells.panes, p.pv));
}

}  // namespace

vdom::Node left_pane(const Cells& cells, const RenderValues& v, const ProjectValues& pv) {
  if (!v.left_shown) return vdom::placeholder();
  return vdom::view(left_pane_view, LeftPaneProps{&cells, v, pv, overlay_open(cells.shared, cells.dialogs)});
}

// Tests the same three cells as top_overlay, which also ranks them. A new kind of overlay has to
// be added to both, or the panes would stay live behind it.
bool overlay_open(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  return dialog_cells.dialog().has_value() || dialog_cells.prompt().has_value() || shared_cells.finding();
}

// Takes no account of left_shown; the caller decides whether the splitter belongs in the tree.
vdom::Node left_splitter(const PaneCells& pane_cells) { return splitter(pane_cells, Side::Left); }

vdom::Node right_pane(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DesignCells& design_cells, const ToolCells& tool_cells,
                      const DialogCells& dialog_cells, const PaneCells& pane_cells,
                      const RemoteCells& remote_cells, const RenderValues& v, const ProjectValues& pv) {
  // The hooks run before the early return below, so a render makes the same calls whether the pane
  // is shown or hidden. A braced list evaluates left to right, which ties their order to that of
  // the fields of ListCards.
  ListCards cards{use_input_card(shared_cells, dialog_cells, v.spl, v.driver_options, v.channel_options),
                  use_spl_card(shared_cells, view_cells),
                  use_measurement_card(shared_cells, view_cells),
                  use_readout_card(shared_cells),
                  use_generator_card(shared_cells, v.driver_options, v.out_channel_count),
                  use_engine_card(dialog_cells, remote_cells),
                  use_remote_card(remote_cells)};
  PinnedCardProps pinned = use_pinned_card(shared_cells, view_cells);
  if (!v.prefs.right_pane) return vdom::placeholder();
  const std::uint64_t tab = pane_cells.right_tab();
  std::vector<vdom::Node> children;
  if (!v.spl) children.push_back(tab_bar(pane_cells, tab));
  auto list = right_list(tab, v.spl, std::move(cards));
  // One align tab for each engine source; with no sources the panel stays empty.
  if (!v.spl && tab == ALIGN_TAB)
    for (const auto& name : shared_cells.engine.sources())
      list.push_back(align_tab(shared_cells, view_cells, design_cells, tool_cells, pane_cells, name));
  if (!v.spl && tab == EQ_TAB)
    for (auto& card :
         eq_tab(shared_cells, view_cells, design_cells, tool_cells, dialog_cells, pane_cells, pv.shown_strip))
      list.push_back(std::move(card));
  // Under the tabs the list is the open tab's panel; the sound level form has no tabs.
  const std::vector<vdom::Prop> panel =
      v.spl ? std::vector<vdom::Prop>{vdom::attr("class", "kv-list")}
            : std::vector<vdom::Prop>{vdom::attr("class", "kv-list"), vdom::attr("role", "tabpanel"),
                                      vdom::attr("aria-label", RIGHT_TABS[tab < std::size(RIGHT_TABS) ? tab : 0])};
  children.push_back(vdom::el("div", panel, std::move(list)));
  if (!v.spl) children.push_back(vdom::component(pinned_card, std::move(pinned)));
  return vdom::fragment(
      {splitter(pane_cells, Side::Right),
       pane_frame(pane_cells, v, Side::Right, overlay_open(shared_cells, dialog_cells), std::move(children))});
}

}  // namespace ui::main_window
