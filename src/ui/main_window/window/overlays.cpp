#include "src/ui/main_window/window/overlays.hpp"

#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace tooltip = shared_ui::components::tooltip;

// What covers the window: the top overlay, and whether a menu or list is open above it.
struct Cover {
  Overlay top = Overlay::None;
  bool menu = false;
  friend bool operator==(const Cover&, const Cover&) = default;
};

}  // namespace

Overlay top_overlay(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  if (dialog_cells.dialog().has_value()) return Overlay::Dialog;
  if (dialog_cells.prompt().has_value()) return Overlay::Prompt;
  if (shared_cells.finding()) return Overlay::Finding;
  return Overlay::None;
}

vdom::Node overlay_layer(vdom::Node overlay, bool covered) {
  return vdom::el("div", {vdom::attr("class", "kv-layer"), vdom::attr("inert", covered)},
                  {std::move(overlay)});
}

void use_overlay_cover(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                       const PaneCells& pane_cells) {
  // Only a change of what covers the window counts: a prompt re-rendered with a new choice
  // hides nothing.
  auto cover = vdom::use_memo([&shared_cells, &dialog_cells, &pane_cells] {
    return Cover{top_overlay(shared_cells, dialog_cells), pane_cells.item_menu_at().has_value() ||
                                                              pane_cells.view_menu_at().has_value() ||
                                                              shared_cells.open_dropdown().has_value()};
  });
  auto last = vdom::use_hook<std::shared_ptr<Cover>>([] { return std::make_shared<Cover>(); });
  vdom::use_effect([&shared_cells, &pane_cells, cover, last] {
    const Cover now = cover();
    const Cover before = *last;
    *last = now;
    const bool new_top = now.top != Overlay::None && now.top != before.top;
    if (!new_top && !(now.menu && !before.menu)) return;
    // A hint shown for something the overlay or menu now covers would float over it.
    tooltip::TooltipState::hide(shared_cells.tooltip);
    if (!new_top) return;
    // A list or menu opened for the window below would stay drawn over the new overlay.
    if (shared_cells.open_dropdown.peek()) shared_cells.open_dropdown.set(std::nullopt);
    if (pane_cells.item_menu_at.peek()) pane_cells.item_menu_at.set(std::nullopt);
    if (pane_cells.view_menu_at.peek()) pane_cells.view_menu_at.set(std::nullopt);
  });
}

}  // namespace ui::main_window
