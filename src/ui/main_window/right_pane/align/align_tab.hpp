#pragma once
// The Align tab: one strip card per source and, under the card of the source being aligned,
// the alignment panel with its reference, searches, candidates and the two closing buttons.
#include <cstdint>
#include <string>
#include <vector>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "vdom/callback.hpp"
#include "vdom/event.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The card of `name`, then its alignment panel while a session aligns it.
vdom::Node align_tab(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DesignCells& design_cells, const ToolCells& tool_cells,
                     const PaneCells& pane_cells, const std::string& name);

// The alignment panel of one open session.
struct AlignPanelProps {
  AlignSession session;
  std::vector<std::string> references;  // every source but the aligned one
  vdom::Callback<void(AlignMode)> on_search;
  vdom::Callback<void(std::string)> on_reference;
  vdom::Callback<void(std::uint64_t, const AlignCandidate&)> on_candidate;
  vdom::Callback<void(vdom::Event&)> on_cancel, on_accept;
  friend bool operator==(const AlignPanelProps&, const AlignPanelProps&) = default;
};

// The panel's values for this render and its handlers, which act on the window's slices.
AlignPanelProps align_panel_props(const SharedCells& shared_cells, const ViewCells& view_cells,
                                  const DesignCells& design_cells, const ToolCells& tool_cells,
                                  const PaneCells& pane_cells, const AlignSession& session);
vdom::Node align_panel(const AlignPanelProps& p);

// What a candidate's button says.
std::string candidate_label(const AlignSession& s, const AlignCandidate& c);

}  // namespace ui::main_window
