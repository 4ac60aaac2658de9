/*
 * Renders strips as indented text blocks for reading. For each strip, strip_text collects the zone
 * positions, has Source::flat fold each one into a plain band list, and passes the result to
 * block(). That writes levels, filters, shaping and active bands in turn, leaving out what the
 * parts exclude. Band widths follow the strip's `q_as` setting, while the stored q stays
 * unchanged.
 */
#include "src/engine/design/strip_text.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "src/engine/design/filter_names.hpp"
#include "src/engine/design/printable_name.hpp"

namespace engine::design {

namespace {

using eqfit::Band;
using eqfit::BandKind;
using eqfit::ShapingModel;

constexpr float WING_Q_PER_Q = 1.25f;

std::string_view conv_label(QConv q) {
  switch (q) {
    case QConv::Rbj:
      return "Q (RBJ)";
    case QConv::Wing:
      return "Q (Wing)";
    case QConv::AllenHeath:
      return "Width (A&H)";
    case QConv::Galileo:
      return "B/W (Galileo)";
  }
  return "";
}

std::string_view kind_name(BandKind k) {
  switch (k) {
    case BandKind::Peak:
      return "PK";
    case BandKind::LowShelf:
      return "LS";
    case BandKind::HighShelf:
      return "HS";
  }
  return "";
}

// A peak's width as the strip's processor states it.
std::string peak_width(QConv conv, float q) {
  switch (conv) {
    case QConv::Rbj:
      return fmt::format("Q {:.2f}", q);
    case QConv::Wing:
      return fmt::format("Q {:.2f}", WING_Q_PER_Q * q);
    case QConv::AllenHeath:
      // Turns Q into a bandwidth in octaves, then divides by 3: q 1.414 is 1 octave and prints as
      // Width 0.33.
      return fmt::format("Width {:.2f}",
                         (2.0f * std::asinh(1.0f / (2.0f * q)) / std::numbers::ln2_v<float>) / 3.0f);
    case QConv::Galileo:
      // The reciprocal of q, so q 2 prints as B/W 0.50.
      return fmt::format("B/W {:.2f}", 1.0f / q);
  }
  return "";
}

std::string filter_text(const Filter& f) {
  if (!f.on) return "off";
  // Only these two kinds print a slope, since the response of the others ignores it.
  if (f.kind == FilterKind::Butterworth || f.kind == FilterKind::LinkwitzRiley)
    return fmt::format("{} {} dB/oct at {:.0f} Hz", short_name(f.kind), f.slope_db, f.hz);
  return fmt::format("{} at {:.0f} Hz", short_name(f.kind), f.hz);
}

// Joins the first `count` values with slashes; `count` must not exceed the list's size, as nothing
// checks it here.
template <class List, class Format>
std::string joined(const List& values, std::size_t count, Format each) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < count; ++i) parts.push_back(each(values[i]));
  return fmt::format("{}", fmt::join(parts, " / "));
}

std::string block(const Source& s, const Parts& parts) {
  std::vector<std::string> level{fmt::format("gain {:+.1f} dB", s.gain_db)};
  if (parts.delay) level.push_back(fmt::format("delay {:.2f} ms", s.delay_ms));
  if (parts.polarity) level.push_back(fmt::format("polarity {}", s.invert ? "inverted" : "normal"));
  std::string out = fmt::format("{}\n  {}\n", printable_name(s.name), fmt::join(level, ", "));

  std::vector<std::string> filters;
  if (parts.hp) filters.push_back("HP " + filter_text(s.hp));
  if (parts.lp) filters.push_back("LP " + filter_text(s.lp));
  if (parts.eq) filters.push_back(fmt::format("bands as {}", conv_label(s.q_as)));
  if (!filters.empty()) out += fmt::format("  {}\n", fmt::join(filters, ", "));

  // Shaping and bands both belong to the EQ part, so without it the block ends here.
  if (!parts.eq) return out;
  const auto& sh = s.shaping;
  if (sh.on) {
    const bool galileo = sh.model == ShapingModel::Galileo;
    const auto gain = [](float g) { return fmt::format("{:+.1f}", g); };
    const auto knee = [](float hz) { return fmt::format("{:.0f}", hz); };
    out += fmt::format("  shaping ({}) {} dB, knees {} Hz", galileo ? "Galileo" : "Callisto",
                       joined(sh.gain_db, galileo ? 4 : 5, gain), joined(sh.hz, galileo ? 3 : 4, knee));
    if (!galileo)
      out += fmt::format(", slopes {} dB/oct",
                         joined(sh.slope_db, 4, [](std::uint8_t v) { return std::to_string(v); }));
    out += '\n';
  }
  // The bands are still listed below, so their settings stay readable while bypassed.
  if (!s.peq) out += "  PEQ off\n";
  for (std::size_t i = 0; i < s.bands.size(); ++i) {
    const Band& b = s.bands[i];
    if (!b.on) continue;
    // The number is the place in the list, not a running count: with band 2 off, the lines read 1
    // and 3.
    out += fmt::format("  {:>2}  {}  {:>6.0f} Hz  {:+.1f} dB", i + 1, kind_name(b.kind), b.hz, b.gain_db);
    // Shelves print no width, so their q does not appear in the text.
    if (b.kind == BandKind::Peak) out += "  " + peak_width(s.q_as, b.q);
    out += '\n';
  }
  return out;
}

}  // namespace

std::string strip_text(const Design& design, Parts parts) {
  std::vector<std::string> blocks;
  for (const Source& s : design.sources) {
    std::vector<std::string> positions;
    for (const Zone& z : s.zones) positions.push_back(z.position);
    // One empty position gives a strip without zones its block; flat() then folds nothing in.
    if (positions.empty()) positions.emplace_back();
    for (const std::string& p : positions) {
      // The returned parts matter: folding a zone with `eq` off but `zone_eq` on sets `eq`,
      // without which block() would omit the folded bands.
      const auto [flat, flat_parts] = s.flat(p, parts);
      blocks.push_back(block(flat, flat_parts));
    }
  }
  // Blocks already end in a line feed, so this one leaves an empty line between them.
  return fmt::format("{}", fmt::join(blocks, "\n"));
}

}  // namespace engine::design
