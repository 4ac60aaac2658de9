#include "src/engine/trace/session.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "src/engine/trace/overlapped_read.hpp"
#include "src/engine/trace/project_file.hpp"

namespace engine::trace {
namespace {

// A trace of an older file still holds FFT bins: it becomes grid values through a one-layer
// re-analysis; what the user gave it (names, flags, calibration, id) stays as read.
void convert_bins(Trace& t) {
  LayerSpectrum layer{t.n, {}};
  layer.bins.reserve(t.h.size());
  for (std::size_t i = 0; i < t.h.size(); ++i)
    layer.bins.push_back({{t.h[i].first, t.h[i].second}, t.confidence[i]});
  Trace grid = Trace::from_layers(t.name, t.fs, t.delay_samples, std::span(&layer, 1), {}, t.gate);
  t.h = std::move(grid.h);
  t.confidence = std::move(grid.confidence);
  t.ir = std::move(grid.ir);
  t.ir_ms = grid.ir_ms;
  t.arrivals = std::move(grid.arrivals);
  t.layers = std::move(grid.layers);
  t.n = 0;
}

// Checks a session just read, converts older traces and completes the display data; the
// traces taken from `early` that needed no conversion have their views already.
std::expected<Session, std::string> completed(Session session, const kvn::ReadAhead<Trace>* early) {
  std::vector<Trace*> unviewed;
  for (std::size_t i = 0; i < session.traces.size(); ++i) {
    Trace& t = session.traces[i];
    if (auto ok = t.validate(); !ok) return std::unexpected(std::move(ok.error()));
    const bool viewed = early != nullptr && i < early->items.size() && early->items[i].used && t.n == 0;
    if (t.n != 0) convert_bins(t);
    if (t.source.empty()) t.source = t.name;
    if (std::find(session.sources.begin(), session.sources.end(), t.source) == session.sources.end())
      session.sources.push_back(t.source);
    if (!viewed) unviewed.push_back(&t);
  }
  render_views(unviewed);
  return session;
}

}  // namespace

std::expected<Session, std::string> Session::try_read(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  return try_decode(*bytes);
}

std::expected<Session, std::string> Session::try_decode(std::span<const std::uint8_t> bytes,
                                                        std::size_t cap) {
  try {
    // A project in the writer's pieces is read while it inflates; anything that reading does
    // not take whole is read again the ordinary way, which gives the exact error.
    if (auto early = read_overlapped(bytes, cap)) {
      auto session = kvn::from_text<Session>(early->text, early->traces);
      if (session) return completed(std::move(*session), &early->traces);
    }
    auto text = project_text(bytes, cap);
    if (!text) return std::unexpected(std::move(text.error()));
    auto session = kvn::from_text<Session>(*text);
    if (!session) return session;
    return completed(std::move(*session), nullptr);
  } catch (const std::bad_alloc&) { return std::unexpected(std::string(not_enough_memory)); }
}

}  // namespace engine::trace
