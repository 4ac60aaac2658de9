/*
 * Turns a strip into one comma-joined text of console commands, plus notes on what was changed or
 * dropped. The target is parsed and the strip's numbers are checked first, so a bad input returns
 * before anything is built. Channels take HP and LP in a separate filter block; on other targets a
 * cut occupies one of the EQ's two shelving bands and displaces a shelf there. Peaks fill the
 * numbered bands in order and spill into shelving bands left free. The order of the commands
 * matters, since a later one can replace an earlier setting of the same band.
 */
#include "src/engine/wing/command.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "src/engine/design/filter_names.hpp"
#include "src/engine/wing/targets.hpp"

namespace engine::wing {

namespace {

using eqfit::Band;
using eqfit::BandKind;

// What the console's bands take.
constexpr float MOST_GAIN_DB = 15.0f;
constexpr float WING_Q_PER_Q = 1.25f;
constexpr float LEAST_WING_Q = 0.442f;
constexpr float MOST_WING_Q = 10.0f;
constexpr std::size_t CHANNEL_PEAKS = 4;
constexpr std::size_t BUS_PEAKS = 6;

// A closed interval that clamps when called: LOW_BAND(5) gives 20 and LOW_BAND(3000) gives 2000.
struct Range {
  float lo, hi;
  float operator()(float x) const { return std::max(lo, std::min(hi, x)); }
};

constexpr Range LOW_BAND{20.0f, 2000.0f};
constexpr Range HIGH_BAND{50.0f, 20000.0f};
constexpr Range PEAK_BAND{20.0f, 20000.0f};

float gain_of(const Band& b) { return std::max(-MOST_GAIN_DB, std::min(MOST_GAIN_DB, b.gain_db)); }
// Scales before clamping: a q of 2 becomes 2.5, 0.3 becomes 0.375 and is raised to 0.442, and 10
// becomes 12.5 and is held to 10.
float wing_q(const Band& b) { return std::max(LEAST_WING_Q, std::min(MOST_WING_Q, WING_Q_PER_Q * b.q)); }
int bit(bool on) { return on ? 1 : 0; }

// Covers bands that are switched off and parts that are not selected too, so one infinite value
// anywhere refuses the whole strip.
bool finite_strip(const design::Source& s) {
  const auto finite_band = [](const Band& b) {
    return std::isfinite(b.hz) && std::isfinite(b.gain_db) && std::isfinite(b.q);
  };
  return std::all_of(s.bands.begin(), s.bands.end(), finite_band) && std::isfinite(s.hp.hz) &&
         std::isfinite(s.lp.hz) && std::isfinite(s.delay_ms);
}

std::string cut_note(std::string_view filter, std::string_view side, const design::Filter& f) {
  return fmt::format("{} as Wing {} cut, its slope not {} {} dB/oct", filter, side,
                     design::short_name(f.kind), f.slope_db);
}

// One of the console's two shelving bands: letter "l" or "h".
struct Edge {
  // Goes into the parameter names, as in "leq", "lf" and "lg" for the low band.
  char letter;
  Range range;
  std::string_view filter;  // "HP" or "LP"
  std::string_view side;    // "low" or "high"
  // Added when a cut takes the band a shelf needed.
  std::string_view shelf_note;
};

constexpr Edge LOW_EDGE{'l', LOW_BAND, "HP", "low",
                        "low shelf dropped (HP uses Wing's low band; fit with Shelves off)"};
constexpr Edge HIGH_EDGE{'h', HIGH_BAND, "LP", "high",
                         "high shelf dropped (LP uses Wing's high band; fit with Shelves off)"};

}  // namespace

std::expected<Command, std::string> command(std::string_view target, const design::Source& strip,
                                            design::Parts parts) {
  const auto parsed = parse_target(target);
  if (!parsed) return std::unexpected(parsed.error());
  if (!finite_strip(strip))
    return std::unexpected(fmt::format("{} has a value that is not a number, not sent", strip.name));
  const std::string& t = parsed->path;
  const bool channel = parsed->channel;
  std::vector<std::string> cmds;
  Command out;

  bool hp = parts.hp;
  bool lp = parts.lp;
  const bool eq = parts.eq;
  if (channel) {
    if (hp) {
      // The frequency is sent even when the filter is off. For "ch 3" with HP on at 80 Hz this
      // gives "/ch.3.flt.lc=1,lcf=80.000".
      cmds.push_back(
          fmt::format("/{0}.flt.{1}c={2},{1}cf={3:.3f}", t, "l", bit(strip.hp.on), LOW_BAND(strip.hp.hz)));
      if (strip.hp.on) out.notes.push_back(cut_note("HP", "low", strip.hp));
    }
    if (lp) {
      cmds.push_back(
          fmt::format("/{0}.flt.{1}c={2},{1}cf={3:.3f}", t, "h", bit(strip.lp.on), HIGH_BAND(strip.lp.hz)));
      if (strip.lp.on) out.notes.push_back(cut_note("LP", "high", strip.lp));
    }
    // The filter block has dealt with both cuts, so the EQ code below must not place them a second
    // time.
    hp = lp = false;
  }

  if (eq || hp || lp) {
    const bool hp_cut = hp && strip.hp.on;
    const bool lp_cut = lp && strip.lp.on;
    // A cut lives inside the EQ on these targets, so the EQ has to be on for it even when the
    // strip's own bands are off. Without the EQ part only the switch is sent, and model and mix
    // stay as they are on the console.
    if (eq)
      cmds.push_back(fmt::format("/{}.eq.on={},mdl=STD,mix=100{}", t, bit(strip.peq || hp_cut || lp_cut),
                                 channel ? "" : ",tilt=0"));
    else if (hp_cut || lp_cut)
      cmds.push_back(fmt::format("/{}.eq.on=1", t));

    std::vector<Band> bands;
    // With peq off the list stays empty, so selecting the EQ part writes zero gain to each band
    // not used by a cut.
    if (strip.peq)
      std::copy_if(strip.bands.begin(), strip.bands.end(), std::back_inserter(bands),
                   [](const Band& b) { return b.on; });
    const auto first_of = [&](BandKind kind) -> std::optional<Band> {
      const auto it =
          std::find_if(bands.begin(), bands.end(), [kind](const Band& b) { return b.kind == kind; });
      return it == bands.end() ? std::nullopt : std::optional<Band>(*it);
    };
    const auto low_shelf = first_of(BandKind::LowShelf);
    const auto high_shelf = first_of(BandKind::HighShelf);

    // A cut wins over a shelf. When the cut is off but its part was chosen, the band is still
    // rewritten, as its shelf or flat, so that a cut set there earlier does not remain.
    const auto shelf_band = [&](const Edge& e, bool cut, const design::Filter& f,
                                const std::optional<Band>& shelf, bool chosen) {
      const char l = e.letter;
      if (cut) {
        cmds.push_back(fmt::format("/{0}.eq.{1}eq=CUT,{1}f={2:.3f},{1}g=0", t, l, e.range(f.hz)));
        out.notes.push_back(cut_note(e.filter, e.side, f));
        if (shelf) out.notes.emplace_back(e.shelf_note);
      } else if (eq || chosen) {
        if (shelf)
          cmds.push_back(fmt::format("/{0}.eq.{1}eq={2},{1}g={3:.3f},{1}f={4:.3f},{1}q={5:.3f}", t, l, "SHV",
                                     gain_of(*shelf), e.range(shelf->hz), wing_q(*shelf)));
        else
          cmds.push_back(fmt::format("/{0}.eq.{1}eq=PEQ,{1}g=0", t, l));
      }
    };
    shelf_band(LOW_EDGE, hp_cut, strip.hp, low_shelf, hp);
    shelf_band(HIGH_EDGE, lp_cut, strip.lp, high_shelf, lp);

    // Each shelving band holds one shelf, so two low shelves and one high shelf give 3 - 1 - 1 = 1
    // extra.
    const auto shelves =
        std::count_if(bands.begin(), bands.end(), [](const Band& b) { return b.kind != BandKind::Peak; });
    const auto extra = shelves - (low_shelf ? 1 : 0) - (high_shelf ? 1 : 0);
    if (eq && extra > 0) out.notes.push_back(fmt::format("{} extra shelf band(s) dropped", extra));

    std::vector<Band> peaks;
    std::copy_if(bands.begin(), bands.end(), std::back_inserter(peaks),
                 [](const Band& b) { return b.kind == BandKind::Peak; });
    std::size_t next = 0;
    std::size_t sent = 0;
    const std::size_t slots = channel ? CHANNEL_PEAKS : BUS_PEAKS;
    // Unused slots are sent with zero gain to clear what an earlier strip left in them. On a
    // channel with six peaks, four go here and the last two are left for the shelving bands.
    if (eq) {
      for (std::size_t b = 1; b <= slots; ++b) {
        if (next < peaks.size()) {
          const Band& p = peaks[next++];
          cmds.push_back(fmt::format("/{0}.eq.{1}g={2:.3f},{1}f={3:.3f},{1}q={4:.3f}", t, b, gain_of(p),
                                     PEAK_BAND(p.hz), wing_q(p)));
          ++sent;
        } else {
          cmds.push_back(fmt::format("/{0}.eq.{1}g=0", t, b));
        }
      }
    } else {
      next = std::min(slots, peaks.size());  // those belong to the parametric bands, not sent
    }
    // A shelving band left free takes the next peak.
    const auto free_band = [&](const Edge& e, bool has_shelf, bool cut, const design::Filter& f,
                               bool chosen) {
      // Without the EQ part, a filter that is on but was not chosen is taken to hold this band
      // already, so no peak is assigned to it.
      if (has_shelf || cut || (f.on && !eq) || next >= peaks.size()) return;
      // The peak is used up before the check below, so the high band gets the same peak as in a
      // full send even when the low band's command is withheld.
      const Band& p = peaks[next++];
      if (!(eq || chosen)) return;
      // Follows the flat PEQ command that shelf_band wrote for this band and replaces it.
      cmds.push_back(fmt::format("/{0}.eq.{1}eq=PEQ,{1}g={2:.3f},{1}f={3:.3f},{1}q={4:.3f}", t, e.letter,
                                 gain_of(p), e.range(p.hz), wing_q(p)));
      ++sent;
    };
    free_band(LOW_EDGE, low_shelf.has_value(), hp_cut, strip.hp, hp);
    free_band(HIGH_EDGE, high_shelf.has_value(), lp_cut, strip.lp, lp);

    if (eq) {
      // Counts the spilled peaks as well: a bus with nine peaks and no shelves or cuts reports
      // "first 8 of 9 peaks".
      if (sent < peaks.size()) out.notes.push_back(fmt::format("first {} of {} peaks", sent, peaks.size()));
      if (strip.shaping.on) out.notes.emplace_back("shaping not sent (no such block there)");
      if (std::any_of(bands.begin(), bands.end(),
                      [](const Band& b) { return std::abs(b.gain_db) > MOST_GAIN_DB; }))
        out.notes.emplace_back("a band's gain held to the Wing's 15 dB");
    }
  }

  if (parts.delay) {
    // A negative delay is sent as 0, and on targets other than channels it also switches the delay
    // block off.
    const float ms = std::max(strip.delay_ms, 0.0f);
    if (channel)
      cmds.push_back(fmt::format("/{}.in.set.dly={:.2f}", t, ms));
    else
      cmds.push_back(fmt::format("/{}.dly.on={},m={:.2f}", t, bit(strip.delay_ms > 0), ms));
  }
  if (parts.polarity) cmds.push_back(fmt::format("/{}.in.set.inv={}", t, bit(strip.invert)));

  // Reached only when no part was selected, because each selected part adds at least one command.
  if (cmds.empty()) return std::unexpected(std::string("nothing selected to send"));
  out.commands = fmt::format("{}", fmt::join(cmds, ","));
  return out;
}

}  // namespace engine::wing
