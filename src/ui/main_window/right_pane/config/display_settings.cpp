/*
 * Builds the option lists for the metering and display controls and carries out the changes those
 * controls ask for. The option builders and the choose functions share the tables at the top, so a
 * picked value is matched against, or parsed back from, the text the builder produced. Changes
 * then take one of two paths: window preferences are written and saved through save_prefs, and
 * engine settings are sent through the link's update. The range ends are stored without the SPL
 * offset, so their setters subtract it from the value shown.
 */
#include "src/ui/main_window/right_pane/config/display_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "shared-ui/src/components/number_text.hpp"
#include "src/ui/main_window/core/engine_field.hpp"

namespace ui::main_window {

namespace {

using engine::settings::EngineSettings;
using engine::settings::Settings;
using shared_ui::components::shortest;

// The text is both the label and the option's value, and choose_weighting finds the weighting by
// comparing it, so each text must be unique.
constexpr std::pair<engine::tf::Weighting, const char*> WEIGHTINGS[] = {
    {engine::tf::Weighting::Z, "Z (flat)"}, {engine::tf::Weighting::A, "A (ear, noise limits)"},
    {engine::tf::Weighting::C, "C (near flat, peaks)"}};
constexpr std::pair<engine::wire::Response, const char*> RESPONSES[] = {
    {engine::wire::Response::Fast, "Fast (~125 ms)"}, {engine::wire::Response::Medium, "Medium (~500 ms)"},
    {engine::wire::Response::Slow, "Slow (~1 s)"}};
// The first size is also what choose_spl_fft stores for text that does not parse.
constexpr std::uint64_t FFT_SIZES[] = {8192, 16384, 32768};
constexpr float PEAK_DECAYS[] = {0, 3, 6, 12, 24};
constexpr std::uint32_t LEQ_SECS[] = {15, 30, 60, 300, 900, 3600};
constexpr std::uint8_t SMOOTHINGS[] = {0, 12, 6, 3, 1};
// Keep these ascending: choose_cycles starts from the first entry and lets a later one win only
// when strictly nearer, which is why a tie goes to the smaller count.
constexpr float CYCLES[] = {4, 6, 8, 10, 16, 24};
// The analyser's longest layer holds at most this many periods of its lowest frequency.
constexpr float MOST_CYCLES = 34;
constexpr std::uint64_t BASE_FRAME = 32768;
constexpr std::uint32_t BASE_RATE = 48000;


// Zero is not the same setting everywhere, so the caller names it: the finest smoothing for the
// SPL list, none for the other.
std::vector<Choice> smoothing_table(const char* zero) {
  std::vector<Choice> options;
  for (const std::uint8_t n : SMOOTHINGS)
    options.emplace_back(std::to_string(n), n == 0 ? zero : n == 1 ? "1 octave" : fmt::format("1/{} octave", n));
  return options;
}

// Changes the preferences in place, then saves them; the save must come second, since it works on
// the value just written.
template <class F>
void save_prefs(const SharedCells& shared_cells, F&& change) {
  shared_cells.prefs.write(std::forward<F>(change));
  shared_cells.prefs.peek().save();
}

// The analysis frame the engine uses at `rate` when no live frame says.
std::uint64_t frame_at(std::uint32_t rate) {
  // The frame grows by powers of two with the rate, rounded to whole multiples of 48000. At 44100,
  // n is 1 and the frame stays 32768; at 96000, n is 2 and it becomes 65536; at 192000, n is 4 and
  // it becomes 131072.
  const auto n = static_cast<std::uint64_t>(std::lround(double(rate) / BASE_RATE));
  std::uint64_t p = 1;
  while (p < n) p *= 2;
  return BASE_FRAME * p;
}

}  // namespace

std::vector<Choice> weighting_options() {
  std::vector<Choice> options;
  for (const auto& [w, text] : WEIGHTINGS) options.emplace_back(text, text);
  return options;
}

std::vector<Choice> spl_response_options() {
  std::vector<Choice> options;
  for (const auto& [r, text] : RESPONSES) options.emplace_back(text, text);
  return options;
}

std::vector<Choice> fft_options(std::uint32_t rate) {
  std::vector<Choice> options;
  // Bin spacing is rate over size and window length is its inverse: at 48000, a size of 8192 gives
  // 5.9 Hz and about 171 ms.
  for (const std::uint64_t n : FFT_SIZES)
    options.emplace_back(std::to_string(n), fmt::format("{} · {:.1f} Hz · {} ms", n, double(rate) / double(n),
                                                        shortest(static_cast<float>(double(n) / rate * 1000))));
  return options;
}

std::vector<Choice> peak_decay_options() {
  std::vector<Choice> options;
  for (const float d : PEAK_DECAYS) options.emplace_back(shortest(d), d == 0 ? "Hold" : fmt::format("{} dB/s", shortest(d)));
  return options;
}

std::vector<Choice> leq_options() {
  std::vector<Choice> options;
  for (const std::uint32_t s : LEQ_SECS)
    options.emplace_back(std::to_string(s), s < 60 ? fmt::format("{} s", s) : fmt::format("{} min", s / 60));
  return options;
}

std::vector<Choice> spl_smoothing_options() { return smoothing_table("1/24 octave"); }
std::vector<Choice> smoothing_options() { return smoothing_table("Off"); }

std::vector<Choice> cycles_options(std::uint32_t live_rate, std::uint64_t live_frame, std::uint32_t settings_rate) {
  // Rate and frame fall back separately, so a live rate without a live frame still gets a frame
  // worked out from that live rate.
  const std::uint32_t rate = live_rate != 0 ? live_rate : settings_rate;
  const std::uint64_t frame = live_frame != 0 ? live_frame : frame_at(rate);
  std::vector<Choice> options{{"0", "Off"}};
  for (const float c : CYCLES) {
    // The lowest frequency is the one whose c periods just fill half the frame. With 4 cycles at
    // 48000 and a frame of 32768, that is 4 * 48000 / 16384, about 11.7 Hz. The cap matters only
    // for counts above 34.
    const auto from = static_cast<float>(std::min(c, MOST_CYCLES) * double(rate) / (double(frame) / 2));
    options.emplace_back(shortest(c), fmt::format("{} · from {} Hz", shortest(c), shortest(from)));
  }
  return options;
}

void choose_weighting(const SharedCells& shared_cells, const std::string& value) {
  // Returns at the first match; text that matches no entry leaves the preferences alone.
  for (const auto& [w, text] : WEIGHTINGS)
    if (value == text) return save_prefs(shared_cells, [w = w](Settings& s) { s.weighting = w; });
}

void choose_spl_response(const SharedCells& shared_cells, const std::string& value) {
  for (const auto& [r, text] : RESPONSES)
    if (value == text)
      return ui::link::update(shared_cells.engine.settings,
                              [r = r](EngineSettings& s) { s.spl_response = r; });
}

void choose_spl_fft(const SharedCells& shared_cells, const std::string& value) {
  // Only parsing is checked here: a number outside the table is stored as it is.
  const std::uint64_t n = parse_unsigned<std::uint64_t>(value).value_or(FFT_SIZES[0]);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.spl_fft = n; });
}

void choose_peak_decay(const SharedCells& shared_cells, const std::string& value) {
  const float decay = parse_finite(value).value_or(6.0f);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.spl_peak_decay = decay; });
}

void set_range_top(const SharedCells& shared_cells, double shown) {
  // Takes the offset back out: with an offset of 100, a top shown as 120 is stored as 20.
  const double v = shown - shared_cells.engine.settings.peek().spl_offset_db;
  save_prefs(shared_cells, [&](Settings& s) {
    const float top = held(v, -1e30f, 1e30f);
    // The gap is applied before the ceiling: with the bottom at 40, asking for 45 stores 50. The
    // ceiling cannot break the gap while the bottom is at most 190, which set_range_bottom ensures
    // as long as the top is at most 200.
    s.spl_range_top_db = std::min(std::max(top, s.spl_range_bottom_db + LEAST_RANGE_DB), MOST_SPL_DB);
  });
}

void set_range_bottom(const SharedCells& shared_cells, double shown) {
  const double v = shown - shared_cells.engine.settings.peek().spl_offset_db;
  save_prefs(shared_cells, [&](Settings& s) {
    const float bottom = held(v, -MOST_SPL_DB, 1e30f);
    // The top stays put and the bottom gives way: with the top at 60, asking for 55 stores 50.
    s.spl_range_bottom_db = std::min(bottom, s.spl_range_top_db - LEAST_RANGE_DB);
  });
}

void choose_leq_short(const SharedCells& shared_cells, const std::string& value) {
  const std::uint32_t secs = parse_unsigned<std::uint32_t>(value).value_or(60);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.spl_leq_short_secs = secs; });
}

void choose_leq_long(const SharedCells& shared_cells, const std::string& value) {
  const std::uint32_t secs = parse_unsigned<std::uint32_t>(value).value_or(900);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.spl_leq_long_secs = secs; });
}

void choose_spl_smoothing(const SharedCells& shared_cells, const std::string& value) {
  // Text that does not parse gives 0, which this list labels as 1/24 octave, not as off.
  const std::uint8_t n = parse_unsigned<std::uint8_t>(value).value_or(0);
  save_prefs(shared_cells, [&](Settings& s) { s.spl_smoothing = n; });
}

void set_spl_offset(const SharedCells& shared_cells, double offset) {
  const float db = held(offset, -MOST_SPL_DB, MOST_SPL_DB);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.spl_offset_db = db; });
}

void calibrate_to_94(const SharedCells& shared_cells) {
  const auto meter = shared_cells.engine.frames().latest().meter;
  // A meter that has not finished its first step reports 0 dBFS, which is no measurement.
  if (!meter || meter->frames == 0) return;
  // The microphone level is in dBFS, so a reading of -26 gives an offset of 120. A reading below
  // -106 would need more than 200 and is held there.
  set_spl_offset(shared_cells, double(CALIBRATOR_DB) - meter->mic_db);
}

void choose_smoothing(const SharedCells& shared_cells, const std::string& value) {
  const std::uint8_t n = parse_unsigned<std::uint8_t>(value).value_or(0);
  save_prefs(shared_cells, [&](Settings& s) { s.smoothing = n; });
}

void toggle_reflections(const SharedCells& shared_cells) {
  save_prefs(shared_cells, [](Settings& s) { s.show_reflect = !s.show_reflect; });
}

void choose_cycles(const SharedCells& shared_cells, const std::string& value) {
  const float asked = parse_finite(value).value_or(0);
  // Stays 0, meaning off, unless a positive count was asked for. Asking for 7 moves from 4 to 6
  // and stays there, as 8 is no nearer; 0.5 gives 4 and 100 gives 24.
  float cycles = 0;
  if (asked > 0) {
    cycles = CYCLES[0];
    for (const float c : CYCLES)
      if (std::abs(c - asked) < std::abs(cycles - asked)) cycles = c;
  }
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.cycles = cycles; });
}

void set_level_offset(const ViewCells& view_cells, double value) {
  const auto& lock = view_cells.level_lock.peek();
  if (!lock || !std::isfinite(value)) return;
  // Carries over the first half of the lock and replaces only its offset.
  view_cells.level_lock.set(LevelLock{lock->first, static_cast<float>(value)});
}

}  // namespace ui::main_window
