#include "src/ui/main_window/design/selection.hpp"

#include <algorithm>
#include <vector>

namespace ui::main_window {

std::string current_source(const Cells& cells) {
  const std::vector<std::string>& sources = cells.engine.sources();
  const std::string& picked = cells.design_source();
  if (std::ranges::find(sources, picked) != sources.end()) return picked;
  return sources.empty() ? std::string() : sources.front();
}

namespace {

template <class Set>
void toggle_trace(const Cells& cells, std::uint64_t index, bool engine::trace::Trace::* flag) {
  const std::vector<engine::trace::Trace>& traces = cells.engine.traces.peek();
  if (index >= traces.size()) return;
  const engine::trace::Trace& t = traces[index];
  cells.engine.send(proto::command::Edit{proto::edits::Trace{t.id, Set{!(t.*flag)}}});
}

}  // namespace

void toggle_trace_visible(const Cells& cells, std::uint64_t index) {
  toggle_trace<proto::trace_set::Visible>(cells, index, &engine::trace::Trace::visible);
}

void toggle_trace_used(const Cells& cells, std::uint64_t index) {
  toggle_trace<proto::trace_set::Used>(cells, index, &engine::trace::Trace::used);
}

}  // namespace ui::main_window
