/*
 * Builds three fixed answers in memory, without reading files or the request. The icon is the only
 * one that takes work: draw_icon computes raw pixel rows, deflates them with zlib and wraps them
 * in PNG chunks, whose framing comes from chunk and put32.
 */
#include "src/web/fixed_routes.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/proto/version.hpp"

namespace web {

namespace {

constexpr int ICON_SIZE = 1024;

// Most significant byte first, as PNG wants its integers: 1024 becomes 00 00 04 00.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, but the checksum covers type and data, so IEND has length 0
// and a CRC over its four letters.
void chunk(std::string& png, std::string_view type, std::string_view data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type) + std::string(data);
  png += body;
  put32(png, static_cast<std::uint32_t>(
                 ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A ring on a transparent ground: the application's mark at any size the system scales it to.
std::string draw_icon() {
  std::vector<unsigned char> rows;
  rows.reserve(static_cast<std::size_t>(ICON_SIZE) * (1 + ICON_SIZE * 4));
  const double centre = ICON_SIZE / 2.0;
  for (int y = 0; y < ICON_SIZE; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < ICON_SIZE; ++x) {
      // Distance is measured from the pixel's middle and scaled so that 1.0 is half the icon's
      // width: the ring runs from 281.6 to 384 pixels, the opaque disc out to about 481.
      const double dx = x + 0.5 - centre;
      const double dy = y + 0.5 - centre;
      const double r = std::sqrt(dx * dx + dy * dy) / centre;
      const bool disc = r <= 0.94;
      const bool ring = r >= 0.55 && r <= 0.75;
      rows.insert(
          rows.end(),
          {static_cast<unsigned char>(ring ? 0xF2 : 0x1B), static_cast<unsigned char>(ring ? 0xA5 : 0x26),
           static_cast<unsigned char>(ring ? 0x2C : 0x3B), static_cast<unsigned char>(disc ? 0xFF : 0x00)});
    }
  }
  // Holds the buffer's capacity going in and the packed length coming out, hence the resize after
  // the call.
  uLongf packed_size = ::compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, rows.data(),
              static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION);
  packed.resize(packed_size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(header, ICON_SIZE);
  put32(header, ICON_SIZE);
  // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace

Reply version() {
  return {200, std::string(TEXT_PLAIN), std::nullopt, fmt::format("{}", proto::protocol_version)};
}

Reply manifest() { return {200, "application/manifest+json", std::nullopt, std::string(MANIFEST)}; }

Reply icon() {
  // Drawn on the first call; concurrent first callers wait for it, and each reply then copies the
  // bytes.
  static const std::string png = draw_icon();
  return {200, "image/png", std::nullopt, png};
}

}  // namespace web
