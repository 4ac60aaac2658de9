#include "src/proto/to_ui.hpp"

#include <span>
#include <utility>

namespace proto::to_ui {
namespace {

using engine::trace::Trace;

std::expected<void, std::string> take(std::span<Trace> traces) {
  for (Trace& t : traces) {
    if (auto ok = t.validate_received(); !ok) return ok;
    t.rebuild_points();
  }
  return {};
}

// Every trace a message carries: the project of a state or of a loaded session, an added
// trace, a replaced trace list.
std::expected<void, std::string> take_traces(ToUi& message) {
  if (auto* s = std::get_if<State>(&message)) return take(s->state.project.traces);
  auto* d = std::get_if<Delta>(&message);
  if (!d) return {};
  if (auto* added = std::get_if<delta::TraceAdded>(&d->delta)) return take(std::span(&added->trace, 1));
  if (auto* all = std::get_if<delta::Traces>(&d->delta)) return take(all->traces);
  if (auto* loaded = std::get_if<delta::Loaded>(&d->delta)) return take(loaded->project.traces);
  return {};
}

}  // namespace

bool kvn_read(kvn::tag<ToUi>, kvn::detail::Reader& r, ToUi& out) {
  if (!kvn::detail::read_variant(r, out, std::make_index_sequence<std::variant_size_v<ToUi>>{})) return false;
  auto taken = take_traces(out);
  return taken ? true : r.fail(std::move(taken.error()));
}

}  // namespace proto::to_ui
