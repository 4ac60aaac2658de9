#pragma once
// The desktop window's own preferences (file settings.kvn).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/engine/design/parts.hpp"
#include "src/engine/tf/records.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::settings {

enum class UiSize { Tiny, Small, Normal };

struct Settings {
  bool dark_mode = true;
  UiSize ui_size = UiSize::Tiny;
  bool show_ir = true;
  bool show_coh = true;
  bool show_mag = true;
  std::string wing_ip;
  std::string wing_target;
  design::Parts wing_parts;
  bool show_phase = true;
  bool show_rta = false;
  bool show_reflect = true;
  tf::Weighting weighting = tf::Weighting::Z;
  std::uint8_t spl_smoothing = 3;  // N of a 1/N-octave band, 0: none
  float spl_range_top_db = -20.0f;
  float spl_range_bottom_db = -100.0f;
  std::uint8_t smoothing = 0;
  bool left_pane = true;
  bool right_pane = true;
  float left_width = 0.0f;  // 0 until the pane's edge is dragged
  float right_width = 0.0f;
  std::vector<std::filesystem::path> recent_projects;
  std::optional<std::filesystem::path> last_project;
  std::vector<std::string> folded;

  friend bool operator==(const Settings&, const Settings&) = default;

  // Holds the plot range and the pane widths to what the window can draw.
  void repair();

  // settings.kvn read and repaired; the defaults when there is no usable file.
  static Settings load();
  // Writes the whole record to settings.kvn. A failure is logged, once however often it
  // recurs, and the record is kept for save_pending(): the values stay in memory meanwhile.
  void save() const;
  // Writes the record whose save failed last, when one is kept; true when none is kept any
  // more. The window tries once every SAVE_RETRY, and at an orderly quit.
  static bool save_pending();
};

// How often a preference change that could not be written is tried again.
inline constexpr std::chrono::seconds SAVE_RETRY{1};

constexpr auto kvn_enum(kvn::tag<UiSize>) {
  return kvn::enumeration<UiSize>("UiSize")
      .variant(UiSize::Tiny, "Tiny")
      .variant(UiSize::Small, "Small")
      .variant(UiSize::Normal, "Normal");
}

// Every field may be missing and then keeps its default.
inline auto kvn_record(kvn::tag<Settings>) {
  using kvn::field;
  using S = Settings;
  return kvn::record(
      "Settings", field("dark_mode", &S::dark_mode).or_default(), field("ui_size", &S::ui_size).or_default(),
      field("show_ir", &S::show_ir).or_default(), field("show_coh", &S::show_coh).or_default(),
      field("show_mag", &S::show_mag).or_default(), field("wing_ip", &S::wing_ip).or_default(),
      field("wing_target", &S::wing_target).or_default(), field("wing_parts", &S::wing_parts).or_default(),
      field("show_phase", &S::show_phase).or_default(), field("show_rta", &S::show_rta).or_default(),
      field("show_reflect", &S::show_reflect).or_default(), field("weighting", &S::weighting).or_default(),
      field("spl_smoothing", &S::spl_smoothing).or_default(),
      field("spl_range_top_db", &S::spl_range_top_db).or_default(),
      field("spl_range_bottom_db", &S::spl_range_bottom_db).or_default(),
      field("smoothing", &S::smoothing).or_default(), field("left_pane", &S::left_pane).or_default(),
      field("right_pane", &S::right_pane).or_default(), field("left_width", &S::left_width).or_default(),
      field("right_width", &S::right_width).or_default(),
      field("recent_projects", &S::recent_projects).or_default(),
      field("last_project", &S::last_project).or_default(), field("folded", &S::folded).or_default());
}

}  // namespace engine::settings
