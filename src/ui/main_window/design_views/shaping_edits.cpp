/*
 * Applies one edit at a time to a shaping. Gain and knee edits check their input before writing
 * and then clamp the whole shaping, so one edit can also move other values.
 */
#include "src/ui/main_window/design_views/shaping_edits.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace ui::main_window {

using engine::eqfit::Shaping;
using engine::eqfit::ShapingModel;

std::size_t knee_count(ShapingModel model) { return model == ShapingModel::Callisto ? 4 : 3; }

std::string_view model_name(ShapingModel model) { return model == ShapingModel::Callisto ? "Callisto" : "Galileo"; }

bool set_shaping_gain(Shaping& shaping, std::size_t band, double db) {
  // The band test allows the knee count itself, since there is one band more: 3 knees take bands 0
  // to 3.
  if (!std::isfinite(db) || band > knee_count(shaping.model)) return false;
  shaping.gain_db[band] = static_cast<float>(db);
  shaping.clamp();
  return true;
}

bool set_shaping_knee(Shaping& shaping, std::size_t knee, double hz) {
  if (!std::isfinite(hz) || knee >= knee_count(shaping.model)) return false;
  shaping.hz[knee] = static_cast<float>(hz);
  shaping.clamp();
  return true;
}

void reset_shaping(Shaping& shaping) {
  const Shaping nominal = Shaping::nominal(shaping.model);
  shaping.gain_db = nominal.gain_db;
  shaping.hz = nominal.hz;
  shaping.slope_db = nominal.slope_db;
}

void choose_shaping_model(Shaping& shaping, std::string_view name) {
  for (ShapingModel model : {ShapingModel::Galileo, ShapingModel::Callisto})
    if (name == model_name(model)) {
      // The model must be set before the reset, which reads it to find the nominal values.
      // Choosing the current model again also resets.
      shaping.model = model;
      reset_shaping(shaping);
    }
}

void choose_shaping_slope(Shaping& shaping, std::size_t knee, std::string_view text) {
  std::uint8_t slope = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), slope);
  // Parsing into a local keeps the old slope when the text is empty, has trailing characters or
  // exceeds 255.
  if (ec != std::errc{} || end != text.data() + text.size() || knee >= shaping.slope_db.size()) return;
  shaping.slope_db[knee] = slope;
}

}  // namespace ui::main_window
