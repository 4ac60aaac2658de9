#include "src/ui/main_window/layout/panes.hpp"

#include "src/ui/main_window/frame/pane_resize.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

vdom::Node splitter(const Cells& cells, Side side) {
  return vdom::el("div", {vdom::attr("class", "kv-splitter touch-drag no-hold-menu"),
                          vdom::on("mousedown", [cells, side](vdom::Event& e) { start_pane_drag(cells, e, side); })});
}

vdom::Node pane_frame(const Cells& cells, const RenderValues& v, Side side) {
  const bool right = side == Side::Right;
  std::string cls = right ? "kv-sidebar right" : "kv-sidebar";
  if (!v.connected) cls += " offline";
  return vdom::el("div", {vdom::attr("class", cls), vdom::attr("data-pane", right ? "right" : "left"),
                          vdom::attr("style", right ? v.right_width_style : v.left_width_style),
                          vdom::on("mounted", [cells, side](vdom::Event& e) { keep_pane_node(cells, side, e); })});
}

}  // namespace

void keep_pane_node(const Cells& cells, Side side, vdom::Event& mounted) {
  if (!mounted.mounted()) return;
  cells.pane_nodes.update([&](PaneNodes& nodes) { nodes[index_of(side)] = mounted.mounted(); });
}

vdom::Node left_pane(const Cells& cells, const RenderValues& v) {
  return v.left_shown ? pane_frame(cells, v, Side::Left) : vdom::placeholder();
}

vdom::Node left_splitter(const Cells& cells) { return splitter(cells, Side::Left); }

vdom::Node right_pane(const Cells& cells, const RenderValues& v) {
  if (!v.prefs.right_pane) return vdom::placeholder();
  return vdom::fragment({splitter(cells, Side::Right), pane_frame(cells, v, Side::Right)});
}

}  // namespace ui::main_window
