/*
 * Turns a strip into the text listing that nodes_of later reads, with notes on what the target
 * could not take. render masks a copy of the strip by the requested parts, writes a heading and
 * ten parametric bands, then follows one of two layouts chosen by the shaping model. Unused bands
 * and filters are still written, flat or bypassed, so each layout has a fixed set of lines.
 */
#include "src/engine/compass/listing.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "src/engine/design/printable_name.hpp"

namespace engine::compass {

namespace {

using design::Filter;
using design::FilterKind;
using eqfit::Band;
using eqfit::BandKind;
using eqfit::ShapingModel;

constexpr std::string_view ROOT = "galileo.outputSection.outputChannel_1.equalization";
constexpr std::size_t SLOTS = 10;
constexpr std::array<float, SLOTS> SLOT_HZ{32, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr float NARROWEST_BW = 0.1f;
constexpr float WIDEST_BW = 2.0f;
// What a bypassed filter block holds.
constexpr float CROSSOVER_BYPASS_HZ = 80;
constexpr float HIGH_PASS_BYPASS_HZ = 40;
constexpr float LOW_PASS_BYPASS_HZ = 160;

// The shortest decimal that reads back to the same float, never with an exponent.
std::string num(float x) {
  // 64 characters hold any finite float in fixed form. A NaN or an infinity comes out as text that
  // put_value refuses, so the export fails instead of storing it.
  std::array<char, 64> buf;
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed);
  return ec == std::errc{} ? std::string(buf.data(), end) : std::string("nan");
}

std::string_view flag(bool on) { return on ? "true" : "false"; }

// The processor's type number of a filter, or none when it has no such shape.
std::optional<int> galileo_type(const Filter& f, bool low_pass) {
  // Low and high pass share one numbering, since this layout has a single slot for both: 0 is the
  // low pass, 1 and 2 are the high passes.
  if (low_pass) return f.kind == FilterKind::GalileoLp ? std::optional(0) : std::nullopt;
  if (f.kind == FilterKind::GalileoHp) return 1;
  if (f.kind == FilterKind::GalileoElliptic) return 2;
  return std::nullopt;
}

// Here each direction has its own numbering, as the two filters have separate blocks: high pass
// uses 0 to 7 and low pass 0 to 6.
std::optional<int> callisto_type(const Filter& f, bool low_pass) {
  const int s = f.slope_db;
  switch (f.kind) {
    case FilterKind::GalileoHp:
      return low_pass ? std::nullopt : std::optional(0);
    case FilterKind::GalileoElliptic:
      return low_pass ? std::nullopt : std::optional(1);
    case FilterKind::GalileoLp:
      return low_pass ? std::optional(0) : std::nullopt;
    case FilterKind::Butterworth:
      // A slope of 18 gives 3 as a low pass and 4 as a high pass. The slope test matters: 30 would
      // give low-pass type 5, which belongs to the 12 dB Linkwitz-Riley.
      if (s == 6 || s == 12 || s == 18 || s == 24) return s / 6 + (low_pass ? 0 : 1);
      return std::nullopt;
    case FilterKind::LinkwitzRiley:
      if (s == 12 || s == 24) return s / 12 + (low_pass ? 4 : 5);
      return std::nullopt;
  }
  return std::nullopt;
}

// Writes a whole block in either case: a null filter or a missing type gives bypass = true, type 0
// and bypass_hz. The space after the bare equals sign must stay, because nodes_of skips lines
// without " = ".
void filter_block(std::string& out, std::string_view path, const Filter* f, std::optional<int> type,
                  float bypass_hz) {
  const bool used = f != nullptr && type.has_value();
  out += fmt::format("{0} = \n{0}.bypass = {1}\n{0}.type = {2}\n{0}.frequency = {3}\n", path, flag(!used),
                     used ? *type : 0, num(used ? f->hz : bypass_hz));
}

}  // namespace

Listing render(const design::Source& strip, design::Parts parts) {
  // Masking works on a copy, so a part left out looks like one switched off and raises no notes
  // further down.
  design::Source copy = strip;
  if (!parts.eq) {
    copy.bands.clear();
    copy.shaping.on = false;
  }
  copy.hp.on = copy.hp.on && parts.hp;
  copy.lp.on = copy.lp.on && parts.lp;

  Listing l;
  const std::string name = design::printable_name(copy.name);
  // Each " / " of the name becomes one space; built afresh rather than replaced in place,
  // which g++ 12 misreads as an overlapping copy.
  for (std::size_t from = 0;;) {
    const std::size_t at = name.find(" / ", from);
    l.channel.append(name, from, at == std::string::npos ? std::string::npos : at - from);
    if (at == std::string::npos) break;
    l.channel += ' ';
    from = at + 3;
  }

  std::string& out = l.text;
  out += fmt::format(
      "Galileo Nickname: Korvane\nOutput Channel Name: {0}\n\n{1} = \n{1}.bypass = false\n{1}.parametric = \n"
      "{1}.parametric.bypass = {2}\n",
      name, ROOT, flag(!copy.peq));

  std::vector<Band> peaks;
  std::size_t shelves = 0;
  for (const Band& b : copy.bands) {
    // A band that is off takes no slot, so the peaks after it move up.
    if (!b.on) continue;
    if (b.kind == BandKind::Peak)
      peaks.push_back(b);
    else
      ++shelves;
  }
  for (std::size_t i = 0; i < SLOTS; ++i) {
    const std::string path = fmt::format("{}.parametric.band_{}", ROOT, i + 1);
    float hz = SLOT_HZ[i], bw = 1, gain = 0;
    if (i < peaks.size()) {
      hz = peaks[i].hz;
      gain = peaks[i].gain_db;
      // Bandwidth is 1/q within limits: q 4 gives 0.25, q 20 gives 0.05 raised to 0.1, and q 0.25
      // gives 4 cut to 2.
      bw = std::clamp(1.0f / peaks[i].q, NARROWEST_BW, WIDEST_BW);
    }
    out +=
        fmt::format("{0} = \n{0}.bypass = false\n{0}.frequency = {1}\n{0}.bandwidth = {2}\n{0}.gain = {3}\n",
                    path, num(hz), num(bw), num(gain));
  }

  const auto& sh = copy.shaping;
  const bool galileo = sh.model == ShapingModel::Galileo;
  const auto type_of = [galileo](const Filter& f, bool low_pass) {
    return galileo ? galileo_type(f, low_pass) : callisto_type(f, low_pass);
  };
  // No type means either that the filter is off or that its shape has no number; the notes at the
  // end tell these apart by the on flag.
  const auto hp_type = copy.hp.on ? type_of(copy.hp, false) : std::nullopt;
  const auto lp_type = copy.lp.on ? type_of(copy.lp, true) : std::nullopt;
  if (galileo) {
    const std::string path = fmt::format("{}.truShaping", ROOT);
    out += fmt::format("{0} = \n{0}.bypass = {1}\n", path, flag(!sh.on));
    for (std::size_t i = 1; i <= 3; ++i)
      out += fmt::format("{0}.gain_{1} = {2}\n{0}.frequency_{1} = {3}\n", path, i, num(sh.gain_db[i - 1]),
                         num(sh.hz[i - 1]));
    out += fmt::format("{}.gain_4 = {}\n", path, num(sh.gain_db[3]));
    // One slot for both filters: a high pass with a type wins, and the low pass gets in only when
    // there is none.
    const std::string slot = fmt::format("{}.highLowPass", ROOT);
    if (hp_type)
      filter_block(out, slot, &copy.hp, hp_type, CROSSOVER_BYPASS_HZ);
    else if (lp_type)
      filter_block(out, slot, &copy.lp, lp_type, CROSSOVER_BYPASS_HZ);
    else
      filter_block(out, slot, nullptr, std::nullopt, CROSSOVER_BYPASS_HZ);
  } else {
    filter_block(out, fmt::format("{}.arrayProcessor{}Filter", ROOT, "HighPass"), &copy.hp, hp_type,
                 HIGH_PASS_BYPASS_HZ);
    filter_block(out, fmt::format("{}.arrayProcessor{}Filter", ROOT, "LowPass"), &copy.lp, lp_type,
                 LOW_PASS_BYPASS_HZ);
    const std::string path = fmt::format("{}.lorenteShaping", ROOT);
    out += fmt::format("{0} = \n{0}.bypass = {1}\n", path, flag(!sh.on));
    for (std::size_t i = 1; i <= 5; ++i)
      out += fmt::format("{0}.gain_{1} = {2}\n{0}.gainSelect_{1} = false\n", path, i, num(sh.gain_db[i - 1]));
    // The order is the slope in steps of 6 dB, so 24 is written as 4.
    for (std::size_t i = 1; i <= 4; ++i)
      out += fmt::format("{0}.frequency_{1} = {2}\n{0}.GalileoLorenteShapingOrderNode = {3}\n", path, i,
                         num(sh.hz[i - 1]), sh.slope_db[i - 1] / 6);
  }

  if (peaks.size() > SLOTS) l.notes.push_back(fmt::format("first 10 of {} bands", peaks.size()));
  if (shelves > 0) l.notes.push_back(fmt::format("{} shelf band(s) skipped (peaks only there)", shelves));
  if (copy.hp.on && !hp_type)
    l.notes.push_back(fmt::format("{} left bypassed (no such shape there)", "high pass"));
  if (copy.lp.on && !lp_type)
    l.notes.push_back(fmt::format("{} left bypassed (no such shape there)", "low pass"));
  if (galileo && hp_type && lp_type) l.notes.emplace_back("low pass dropped (one crossover slot there)");
  return l;
}

}  // namespace engine::compass
