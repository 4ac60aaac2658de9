/*
 * Writes one band as a short line: type code, frequency, signed gain and, for a peak, its Q turned
 * by q_shown into the processor's own measure. The on flag is tested first, so an idle band's
 * numbers are never shown.
 */
#include "src/ui/main_window/design_views/air_band_text.hpp"

#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "shared-ui/src/components/number_text.hpp"

namespace ui::main_window {

namespace {

using engine::design::QConv;
using engine::eqfit::BandKind;

constexpr float WING_Q_PER_Q = 1.25f;

std::string_view kind_code(BandKind kind) {
  switch (kind) {
    case BandKind::LowShelf:
      return "LS";
    case BandKind::HighShelf:
      return "HS";
    case BandKind::Peak:
      break;
  }
  return "PK";
}

// The column head and the value of `q` in the processor's own convention.
std::pair<std::string_view, float> q_shown(float q, QConv q_as) {
  switch (q_as) {
    case QConv::Wing:
      return {"Q", WING_Q_PER_Q * q};
    case QConv::AllenHeath:
      // A third of the bandwidth in octaves: Q 1 spans about 1.39 octaves and shows as 0.46.
      return {"Width", 2.0f * std::asinh(1.0f / (2.0f * q)) / std::numbers::ln2_v<float> / 3.0f};
    case QConv::Galileo:
      return {"B/W", 1.0f / q};
    case QConv::Rbj:
      break;
  }
  return {"Q", q};
}

}  // namespace

std::string air_band_text(const engine::eqfit::Band& band, QConv q_as) {
  if (!band.on) return "under 1 dB, no band";
  // Stays empty for shelves, so the line then ends after the gain.
  std::string q;
  if (band.kind == BandKind::Peak) {
    const auto [head, value] = q_shown(band.q, q_as);
    q = fmt::format(" {} {:.2f}", head, value);
  }
  return fmt::format("{} {} Hz {:+.1f} dB{}", kind_code(band.kind), shared_ui::components::shortest(band.hz),
                     band.gain_db, q);
}

}  // namespace ui::main_window
