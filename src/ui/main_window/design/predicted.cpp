#include "src/ui/main_window/design/predicted.hpp"

#include <algorithm>

#include "src/engine/design/processed.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design/selection.hpp"

namespace ui::main_window {

namespace {

std::optional<engine::trace::Trace> processed(const Cells& cells, const std::string& name, bool filters) {
  const auto* trace = used_trace(cells.shared.engine.traces.peek(), name, cells.shared.engine.position.peek());
  if (!trace) return std::nullopt;
  return engine::design::processed_with(*trace, strip_of(cells, name), filters);
}

}  // namespace

void set_predicted(const Cells& cells, bool on) {
  if (!on) return cells.design.predicted.set(false);
  if (cells.view.live.peek().running) return;
  cells.design.predicted.set(true);
  cells.design.selected_trace.set(std::nullopt);
  const auto& position = cells.shared.engine.position.peek();
  const bool eq_tab = cells.panes.right_tab.peek() == EQ_TAB;
  const std::string source = eq_tab ? current_source(cells) : std::string();
  const bool any = std::ranges::any_of(cells.shared.engine.traces.peek(), [&](const engine::trace::Trace& t) {
    return t.used && t.position == position && (!eq_tab || t.source == source);
  });
  if (!any && !cells.tools.align_session.peek()) cells.shared.note.set(std::string(PREDICTED_EMPTY_NOTE));
}

std::optional<engine::trace::Trace> processed_trace(const Cells& cells, const std::string& name) {
  return processed(cells, name, true);
}

std::optional<engine::trace::Trace> processed_trace_without_filters(const Cells& cells, const std::string& name) {
  return processed(cells, name, false);
}

}  // namespace ui::main_window
