/*
 * Picks which page address to show and draws a text as a QR code in SVG. The drawing is laid out
 * in module units, and the viewBox scales it to a whole number of pixels per module.
 */
#include "src/ui/main_window/core/remote_address.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <qrcodegen/qrcodegen.hpp>

namespace ui::main_window {

namespace {

constexpr int QUIET_ZONE = 4;
constexpr int LEAST_WIDTH_PX = 160;

}  // namespace

std::optional<std::string> remote_address_of(const std::vector<std::string>& addresses, const std::string& chosen) {
  if (addresses.empty()) return std::nullopt;
  const auto found = std::find(addresses.begin(), addresses.end(), chosen);
  return found != addresses.end() ? *found : addresses.front();
}

std::string qr_svg(std::string_view text) {
  using qrcodegen::QrCode;
  // Level M exactly: the encoder would otherwise raise the level when the size allows.
  const QrCode code = QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(std::string(text).c_str()),
                                             QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
  // The quiet zone counts on both sides: a code of 21 modules is 29 across.
  const int across = code.getSize() + 2 * QUIET_ZONE;
  // Rounds up so the image is at least 160 px wide: 29 across gives (160 + 28) / 29 = 6 px a
  // module, 174 px in all.
  const int module_px = std::max(1, (LEAST_WIDTH_PX + across - 1) / across);
  std::string dark;
  for (int y = 0; y < code.getSize(); ++y)
    for (int x = 0; x < code.getSize(); ++x)
      if (code.getModule(x, y)) fmt::format_to(std::back_inserter(dark), "M{},{}h1v1h-1z", x + QUIET_ZONE, y + QUIET_ZONE);
  const int px = across * module_px;
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{0}" viewBox="0 0 {1} {1}" shape-rendering="crispEdges">)"
      R"(<rect width="{1}" height="{1}" fill="#fff"/><path d="{2}" fill="#000"/></svg>)",
      px, across, dark);
}

}  // namespace ui::main_window
