/*
 * One table of filter kinds drives both directions: it yields the drop-down's options, and a
 * chosen option's text is parsed back against it. Options and the current value share the form
 * "code slope", so a filter matches an option only if the table lists its slope for that side. A
 * new kind needs a row here to be offered as well as to be recognised when chosen.
 */
#include "src/ui/main_window/design_views/filter_choices.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "src/engine/design/filter_names.hpp"

namespace ui::main_window {

namespace {

using engine::design::FilterKind;

constexpr std::uint8_t UNREADABLE_SLOPE = 24;

struct KindRow {
  FilterKind kind;
  std::vector<std::uint8_t> slopes;
  int fixed_degrees;  // 0: slope / 6 x 90
  bool on_hp, on_lp;
};

const std::vector<KindRow>& kind_rows() {
  static const std::vector<KindRow> rows = {
      {FilterKind::LinkwitzRiley, {12, 24, 36, 48}, 0, true, true},
      {FilterKind::Butterworth, {6, 12, 18, 24, 30, 36, 42, 48}, 0, true, true},
      {FilterKind::GalileoHp, {12}, 180, true, false},
      {FilterKind::GalileoLp, {24}, 150, false, true},
      {FilterKind::GalileoElliptic, {24}, 120, true, false},
  };
  return rows;
}

std::optional<FilterKind> kind_of(std::string_view code) {
  for (const auto& row : kind_rows())
    if (engine::design::short_name(row.kind) == code) return row.kind;
  return std::nullopt;
}

std::uint8_t slope_of(std::string_view text) {
  // from_chars accepts no leading plus, so one is dropped first: "+12" reads as 12, while "++12"
  // falls back.
  if (text.starts_with('+')) text.remove_prefix(1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "24x", and the upper bound keeps the cast below
  // from wrapping, where 300 would become 44.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 255) return UNREADABLE_SLOPE;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::vector<shared_ui::components::dropdown::Choice> filter_options(bool is_lp) {
  std::vector<shared_ui::components::dropdown::Choice> out;
  for (const auto& row : kind_rows()) {
    if (!(is_lp ? row.on_lp : row.on_hp)) continue;
    const std::string_view code = engine::design::short_name(row.kind);
    for (std::uint8_t slope : row.slopes) {
      // The label of a fixed-degree kind leaves the slope out, but the option value still carries
      // it, because choose_filter reads the slope from there.
      const std::string name =
          row.fixed_degrees ? fmt::format("Galileo {}", code) : fmt::format("{} {}", code, slope);
      // A slope of 18 shows 18 / 6 * 90 = 270 degrees; a fixed row of slope 24 shows its own 150
      // or 120 instead of 360.
      const int degrees = row.fixed_degrees ? row.fixed_degrees : slope / 6 * 90;
      out.emplace_back(fmt::format("{} {}", code, slope), fmt::format("{}  {}°", name, degrees));
    }
  }
  return out;
}

std::string filter_value(const engine::design::Filter& filter) {
  return fmt::format("{} {}", engine::design::short_name(filter.kind), filter.slope_db);
}

void choose_filter(engine::design::Filter& filter, const std::string& value) {
  // Splitting at the last space keeps a code that contains spaces whole. Without a space the
  // entire text is the code and the slope is empty, which gives the fallback.
  const auto space = value.rfind(' ');
  const std::string_view code = space == std::string::npos ? std::string_view(value) : std::string_view(value).substr(0, space);
  const std::string_view slope = space == std::string::npos ? std::string_view() : std::string_view(value).substr(space + 1);
  if (const auto kind = kind_of(code)) filter.kind = *kind;
  filter.slope_db = slope_of(slope);
}

}  // namespace ui::main_window
