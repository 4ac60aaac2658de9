#pragma once
// One strip: the processing planned for one source's loudspeaker feed.
#include <complex>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/engine/design/filter.hpp"
#include "src/engine/design/parts.hpp"
#include "src/engine/design/route.hpp"
#include "src/engine/design/zone.hpp"
#include "src/engine/eqfit/band.hpp"
#include "src/engine/eqfit/shaping.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::design {

// The convention in which band widths are shown and exported for a strip's processor.
enum class QConv { Rbj, Wing, AllenHeath, Galileo };

constexpr auto kvn_enum(kvn::tag<QConv>) {
  return kvn::enumeration<QConv>("QConv")
      .variant(QConv::Rbj, "Rbj")
      .variant(QConv::Wing, "Wing")
      .variant(QConv::AllenHeath, "AllenHeath")
      .variant(QConv::Galileo, "Galileo");
}

// Names of strips and zone positions are at most this many characters (not bytes).
inline constexpr std::size_t longest_name = 120;

// Cuts `text` (UTF-8) to its first `longest_name` characters.
void cut_name(std::string& text);

// The member defaults are what a reader takes for fields missing from the text; a strip made
// for a new source (Source::make) differs only in having six default bands.
struct Source {
  std::string name;
  float gain_db = 0.0f;
  float delay_ms = 0.0f;
  bool invert = false;
  Filter hp;
  Filter lp;
  eqfit::Shaping shaping;
  std::vector<eqfit::Band> bands;
  QConv q_as = QConv::Rbj;
  bool shelves = true;  // the fit may use shelves; false for processors with peaks only
  bool peq = true;      // false bypasses `bands`
  std::vector<Zone> zones;
  float split_hz = 1000.0f;  // a zone's fit places its bands from here up
  std::vector<Route> routes;
  float reflect_trust = 1.0f;
  bool reflect_shown = true;

  // The strip a source gets when it has none yet.
  static Source make(std::string name);

  // Brings every value back into the ranges the rest of the system assumes; never fails.
  void sanitize();

  // The copy an export sends to a processor without per-position EQ: the zone of `position`
  // folded into the strip's own bands, and the parts to send with it.
  std::pair<Source, Parts> flat(std::string_view position, Parts parts) const;

  // The strip's EQ at `f` Hz for a listening position: shaping, own bands when `peq` is set, and
  // every zone of that position (none for an empty name). Filters, gain and delay are not in it.
  std::complex<float> eq_at(std::string_view position, float f) const;

  friend bool operator==(const Source&, const Source&) = default;
};

inline auto kvn_record(kvn::tag<Source>) {
  return kvn::record(
      "Source", kvn::field("name", &Source::name), kvn::field("gain_db", &Source::gain_db),
      kvn::field("delay_ms", &Source::delay_ms), kvn::field("invert", &Source::invert),
      kvn::field("hp", &Source::hp), kvn::field("lp", &Source::lp),
      kvn::field("shaping", &Source::shaping).or_default(), kvn::field("bands", &Source::bands).or_default(),
      kvn::field("q_as", &Source::q_as).or_default(), kvn::field("shelves", &Source::shelves).or_default(),
      kvn::field("peq", &Source::peq).or_default(), kvn::field("zones", &Source::zones).or_default(),
      kvn::field("split_hz", &Source::split_hz).or_default(),
      kvn::field("routes", &Source::routes).or_default(),
      kvn::field("reflect_trust", &Source::reflect_trust).or_default(),
      kvn::field("reflect_shown", &Source::reflect_shown).or_default());
}

}  // namespace engine::design
