#pragma once
// The pinned display card under every tab of the transfer view: smoothing, reflections, the
// analysis window length in cycles and the locked plot level.
#include "src/ui/main_window/right_pane/config/spl_card.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

struct PinnedCardProps {
  std::uint8_t smoothing = 0;
  bool show_reflect = true;
  float cycles = 0;
  std::uint32_t settings_rate = 48000;
  vdom::Signal<engine::wire::Snapshot> live;  // read by the card alone: it changes every frame
  std::optional<LevelLock> level_lock;
  ChoiceCallback on_smoothing, on_cycles;
  ClickCallback on_reflections, on_lock;
  vdom::Callback<void(double)> on_offset;
  friend bool operator==(const PinnedCardProps&, const PinnedCardProps&) = default;
};

// Call on every render of the window, in the same place.
PinnedCardProps use_pinned_card(const SharedCells& shared_cells, const ViewCells& view_cells);
vdom::Node pinned_card(const PinnedCardProps& p);

}  // namespace ui::main_window
