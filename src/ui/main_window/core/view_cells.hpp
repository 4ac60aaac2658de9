#pragma once
// The live views: the engine's newest frames, the plot's page script and level, the hovered
// arrival and the last alignment result.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "src/engine/align/align.hpp"
#include "src/engine/wire/meter_snapshot.hpp"
#include "src/engine/wire/snapshot.hpp"
#include "src/ui/tf_plot/readout.hpp"
#include "vdom/reactive.hpp"

namespace vdom {
class Document;
}

namespace ui::main_window {

// A locked plot level: (the level locked, the offset in dB it is drawn at).
using LevelLock = std::pair<float, float>;

// The plot page script of the window's page: the frames loop is its only sender.
struct PlotScript {
  std::shared_ptr<vdom::Document> page;  // none without a page
  std::shared_ptr<ui::tf_plot::ReadoutScript> readout;
};

struct ViewCells {
  vdom::Signal<engine::wire::Snapshot> live;
  vdom::Signal<engine::wire::MeterSnapshot> meter;
  PlotScript plot_script;
  vdom::Signal<float> plot_level;  // the level the magnitude window is centred on
  vdom::Signal<std::optional<std::uint64_t>> hovered_arrival;
  vdom::Signal<std::optional<LevelLock>> level_lock;
  vdom::Signal<std::optional<engine::align::Alignment>> alignment;
};

}  // namespace ui::main_window
