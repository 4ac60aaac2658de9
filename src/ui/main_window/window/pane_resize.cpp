/*
 * Turns mouse messages into a live pane width and keeps the result in the preferences. A press
 * stores a PaneDrag without a start width, and a spawned task measures the pane and fills it in;
 * moves are ignored until then. Later moves compute the width from the press position, not from
 * the previous move, so rounding does not add up. The release clears the drag before it spawns the
 * task that saves.
 */
#include "src/ui/main_window/window/pane_resize.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vdom/document.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

constexpr const char* BLUR_SCRIPT = "if (document.activeElement) document.activeElement.blur();";
constexpr int PRIMARY_BUTTON = 0;

// The pane's rendered width; none when it is not mounted or cannot be measured.
vdom::Task<std::optional<double>> measure(const PaneCells& pane_cells, Side side) {
  auto node = pane_cells.pane_nodes.peek()[index_of(side)];
  if (!node) co_return std::nullopt;
  auto rect = co_await node->get_client_rect();
  if (!rect || !std::isfinite(rect->width)) co_return std::nullopt;
  co_return rect->width;
}

// The cells are taken by value because the task can outlive the call that spawned it. The drag is
// read again after the wait: by then it may have been released or replaced by one on the other
// side, and a start width already set is kept.
vdom::Task<void> measure_pane_start(PaneCells pane_cells, Side side) {
  const auto width = co_await measure(pane_cells, side);
  if (!width) co_return;
  auto drag = pane_cells.pane_drag.peek();
  if (!drag || drag->side != side || drag->start_width) co_return;
  drag->start_width = *width;
  drag->width = *width;
  pane_cells.pane_drag.set(drag);
}

vdom::Task<void> store_pane_width(SharedCells shared_cells, PaneCells pane_cells, Side side) {
  const auto width = co_await measure(pane_cells, side);
  if (!width) co_return;
  shared_cells.prefs.set(side == Side::Right ? &engine::settings::Settings::right_width
                                             : &engine::settings::Settings::left_width,
                         static_cast<float>(*width));
  shared_cells.prefs.peek().save();
}

}  // namespace

std::string pane_width_script(Side side, double width) {
  return fmt::format("const p = document.querySelector('[data-pane=\"{}\"]'); if (p) p.style.width = '{}px';",
                     side == Side::Right ? "right" : "left", width);
}

void start_pane_drag(const PaneCells& pane_cells, vdom::Event& event, Side side) {
  const vdom::MouseData mouse = event.mouse();
  if (mouse.button != PRIMARY_BUTTON || !std::isfinite(mouse.pageX)) return;
  event.prevent_default();
  if (auto doc = vdom::document()) doc->eval(BLUR_SCRIPT);
  pane_cells.pane_drag.set(PaneDrag{side, mouse.pageX, std::nullopt, 0});
  pane_cells.resizing.set(true);
  vdom::spawn(measure_pane_start(pane_cells, side));
}

void follow_pane_drag(const SharedCells& shared_cells, const PaneCells& pane_cells,
                      const nlohmann::json& message) {
  const std::string type = message.value("type", "");
  if (type == "mousemove") {
    auto drag = pane_cells.pane_drag.peek();
    const auto x = message.find("pageX");
    if (!drag || !drag->start_width || x == message.end() || !x->is_number()) return;
    const double page_x = x->get<double>();
    if (!std::isfinite(page_x)) return;
    const double moved = page_x - drag->start_x;
    // The right pane grows as the pointer moves left: pressed at 900 with width 300, a move to 850
    // gives moved = -50 and width 350. Zero is the floor.
    const double width = std::max(0.0, *drag->start_width + (drag->side == Side::Right ? -moved : moved));
    if (!std::isfinite(width)) return;
    drag->width = width;
    pane_cells.pane_drag.set(*drag);
    if (auto doc = vdom::document()) doc->eval(pane_width_script(drag->side, width));
  } else if (type == "mouseup") {
    auto drag = pane_cells.pane_drag.peek();
    if (!drag) return;
    pane_cells.pane_drag.set(std::nullopt);
    pane_cells.resizing.set(false);
    // The measurement sets both widths equal, so a click without a move differs by 0 and saves
    // nothing. A release before the measurement has no start width and saves nothing either.
    if (drag->start_width && std::abs(drag->width - *drag->start_width) >= 1.0)
      vdom::spawn(store_pane_width(shared_cells, pane_cells, drag->side));
  }
}

}  // namespace ui::main_window
