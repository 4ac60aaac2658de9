#pragma once
// One drag of a pane splitter, and the panes' mounted elements it measures.
#include <array>
#include <memory>
#include <optional>

#include "vdom/event.hpp"

namespace ui::main_window {

enum class Side : bool { Left = false, Right = true };

struct PaneDrag {
  Side side = Side::Left;
  double start_x = 0;                 // page x of the mouse-down
  std::optional<double> start_width;  // none until the pane is measured
  double width = 0;                   // the live width; 0 until measured
  friend bool operator==(const PaneDrag&, const PaneDrag&) = default;
};

// The left (0) and right (1) panes as mounted, for measuring their rendered widths.
using PaneNodes = std::array<std::shared_ptr<vdom::MountedElement>, 2>;

inline std::size_t index_of(Side side) { return side == Side::Right ? 1 : 0; }

}  // namespace ui::main_window
