/*
 * Applies typed edits to EQ bands. The numeric setters ignore an entry that is not finite, store
 * the value and then call hold, so a band ends up within range whatever was typed. CONVS gives
 * each Q convention its option text, column head and step, while shown_q and q_of_entry convert
 * between the stored Q and the convention's figure. Those two must stay inverses, or re-entering a
 * shown value would change the band.
 */
#include "src/ui/main_window/design_views/band_edits.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "src/engine/eqfit/resize_bands.hpp"

namespace ui::main_window {

namespace {

using engine::design::QConv;
using engine::eqfit::BandKind;

constexpr float LOWEST_HZ = 20, HIGHEST_HZ = 20000;
constexpr float LOWEST_DB = -15, HIGHEST_DB = 12;
constexpr float LOWEST_Q = 0.3f, HIGHEST_Q = 20;
constexpr float SHELF_Q = 0.70710677f;
constexpr double WING_Q_SCALE = 1.25;
constexpr double NARROWEST_OCTAVES = 0.01;
constexpr double NARROWEST_BW = 0.05;

struct Conv {
  QConv conv;
  std::string_view option;
  std::string_view head;
  double step;
};
constexpr std::array<Conv, 4> CONVS{{{QConv::Rbj, "Q (RBJ)", "Q", 0.1},
                                     {QConv::Wing, "Q (Wing)", "Q", 0.1},
                                     {QConv::AllenHeath, "Width (A&H)", "Width", 0.05},
                                     {QConv::Galileo, "B/W (Galileo)", "B/W", 0.05}}};

// Dereferences the result unchecked, so every convention passed in needs its row in CONVS.
const Conv& conv_of(QConv c) { return *std::ranges::find(CONVS, c, &Conv::conv); }

}  // namespace

// Holds all three values, so editing one also brings the other two into range.
void hold(engine::eqfit::Band& band) {
  band.hz = std::clamp(band.hz, LOWEST_HZ, HIGHEST_HZ);
  band.gain_db = std::clamp(band.gain_db, LOWEST_DB, HIGHEST_DB);
  band.q = std::clamp(band.q, LOWEST_Q, HIGHEST_Q);
}

std::string_view q_option(QConv conv) { return conv_of(conv).option; }
std::string_view q_head(QConv conv) { return conv_of(conv).head; }
double q_step(QConv conv) { return conv_of(conv).step; }

std::optional<QConv> q_conv_of(std::string_view option) {
  const auto found = std::ranges::find(CONVS, option, &Conv::option);
  if (found == CONVS.end()) return std::nullopt;
  return found->conv;
}

// Bandwidth in octaves: a Q of 1.414 spans one octave, which shown_q gives as 0.33 for AllenHeath.
double octaves(float q) { return 2 * std::asinh(1 / (2 * double(q))) / std::log(2.0); }

double shown_q(QConv conv, float q) {
  switch (conv) {
    case QConv::Wing: return WING_Q_SCALE * q;
    case QConv::AllenHeath: return octaves(q) / 3;
    case QConv::Galileo: return 1 / double(q);
    case QConv::Rbj: break;
  }
  return q;
}

float q_of_entry(QConv conv, double entry) {
  double q = entry;
  switch (conv) {
    case QConv::Wing: q = entry / WING_Q_SCALE; break;
    case QConv::AllenHeath: {
      // The floor keeps the divisor below above zero. An entry of 0 becomes 0.01 octave, a Q of
      // about 144, which the final clamp brings down to 20.
      const double n = std::max(3 * entry, NARROWEST_OCTAVES);
      // The inverse of octaves: n = 1 gives back 1.414.
      q = std::pow(2.0, n / 2) / (std::pow(2.0, n) - 1);
      break;
    }
    // The floor also catches zero and negative entries, which end at a Q of 20.
    case QConv::Galileo: q = 1 / std::max(entry, NARROWEST_BW); break;
    case QConv::Rbj: break;
  }
  return std::clamp(static_cast<float>(q), LOWEST_Q, HIGHEST_Q);
}

std::string_view kind_code(BandKind kind) {
  switch (kind) {
    case BandKind::LowShelf: return "LS";
    case BandKind::HighShelf: return "HS";
    case BandKind::Peak: break;
  }
  return "PK";
}

void set_band_count(std::vector<engine::eqfit::Band>& bands, double entry) {
  if (!std::isfinite(entry)) return;
  // Raised to 1 before truncating, so 0 and -3 both give one band and 4.9 gives four. Both bounds
  // apply before the cast, which could not hold a negative or huge value.
  const double n = std::min(std::trunc(std::max(entry, 1.0)), double(MOST_BANDS));
  engine::eqfit::resize_bands(bands, static_cast<std::size_t>(n));
}

void reset_bands(std::vector<engine::eqfit::Band>& bands) {
  const std::size_t n = bands.size();
  // Emptied first so that resize_bands fills in every band anew; resizing to the same count would
  // leave the old ones.
  bands.clear();
  engine::eqfit::resize_bands(bands, n);
}

void set_band_hz(engine::eqfit::Band& band, double hz) {
  if (!std::isfinite(hz)) return;
  band.hz = static_cast<float>(hz);
  hold(band);
}

void set_band_gain(engine::eqfit::Band& band, double db) {
  if (!std::isfinite(db)) return;
  band.gain_db = static_cast<float>(db);
  hold(band);
}

void set_band_q(engine::eqfit::Band& band, QConv conv, double entry) {
  if (!std::isfinite(entry)) return;
  band.q = q_of_entry(conv, entry);
  hold(band);
}

void choose_band_kind(engine::eqfit::Band& band, std::string_view code) {
  if (code == "PK") {
    band.kind = BandKind::Peak;
  } else if (code == "LS" || code == "HS") {
    band.kind = code == "LS" ? BandKind::LowShelf : BandKind::HighShelf;
    // Choosing a shelf overwrites the Q, and going back to PK does not restore it: the peak then
    // starts at 0.71. An unknown code changes nothing.
    band.q = SHELF_Q;
  }
}

}  // namespace ui::main_window
