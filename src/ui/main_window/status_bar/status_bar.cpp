/*
 * Turns engine snapshots into the status bar's nodes, with one function for the sound level meter
 * and one for the transfer measurement. It keeps no state: text, warning colour and readouts come
 * from the arguments on each call. For a transfer the delay goes from samples to milliseconds, and
 * from there to both the delay text and the distance.
 */
#include "src/ui/main_window/status_bar/status_bar.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string_view>

#include "shared-ui/src/components/number_text.hpp"
#include "src/engine/wire/delay_ms.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

using shared_ui::components::fixed;
using vdom::attr;
using vdom::el;
using vdom::text;

constexpr std::string_view VIEWING = "Viewing ";
constexpr float SOUND_AT_0C = 331.3f;  // m/s
constexpr float SOUND_PER_DEGREE = 0.606f;
constexpr float MS_PER_S = 1000;

const char* status_class(bool warning) { return warning ? "kv-status warn" : "kv-status"; }

vdom::Node span(std::string s) { return el("span", {vdom::span_role()}, {text(std::move(s))}); }

// Levels in whole dB: the live views are republished only when a level's whole dB changes,
// so decimals would stand still between changes (and a float's shortest form is unreadable).
std::string whole_db(float db) { return fixed(std::round(double(db)) + 0.0, 0); }

// A note takes the status's place. Otherwise a status such as "Viewing Left, paused" with the
// subject "Left" is split in three to set the subject in bold; any other wording is shown plain.
vdom::Node message(const engine::wire::Snapshot& live, const std::string& note) {
  if (!note.empty()) return el("span", {attr("class", "tool"), vdom::span_role()}, {text(note)});
  const std::string_view status = live.status;
  if (status.starts_with(VIEWING) && status.substr(VIEWING.size()).starts_with(live.subject))
    return el("span", {vdom::span_role()},
              {text(std::string(VIEWING)), el("b", {}, {text(live.subject)}),
               text(std::string(status.substr(VIEWING.size() + live.subject.size())))});
  return span(live.status);
}

}  // namespace

// A NaN latency fails the comparison too, so the brackets are left out. A delay of 10 with a
// latency of 2 reads "Delay 10.00 ms (8.00)".
std::string delay_text(float delay_ms, float latency_ms) {
  if (latency_ms > 0) return fmt::format("Delay {:.2f} ms ({:.2f})", delay_ms, delay_ms - latency_ms);
  return fmt::format("Delay {:.2f} ms", delay_ms);
}

// Speed is in metres per millisecond to match the delay. At 20 °C it is (331.3 + 0.606 * 20) /
// 1000 = 0.34342, so a delay of 10 ms with 2 ms latency gives 8 * 0.34342, about 2.75 m. A NaN
// latency counts as 0.
float distance_m(float delay_ms, float latency_ms, float temperature_c) {
  const float speed = (SOUND_AT_0C + SOUND_PER_DEGREE * temperature_c) / MS_PER_S;
  const float acoustic = delay_ms - (std::isnan(latency_ms) ? 0.0f : latency_ms);
  return speed * std::max(acoustic, 0.0f);
}

vdom::Node spl_status(const engine::wire::MeterSnapshot& meter) {
  std::vector<vdom::Node> readout;
  if (meter.running) readout.push_back(span(fmt::format("Mic {} dBFS", whole_db(meter.mic_db))));
  return el("div", {attr("class", status_class(meter.warning))},
            {el("div", {attr("class", "msg")}, {span(meter.status)}),
             el("div", {attr("class", "readout")}, std::move(readout))});
}

vdom::Node transfer_status(const engine::wire::Snapshot& live, const std::string& note,
                           const engine::settings::EngineSettings& settings) {
  std::vector<vdom::Node> readout;
  // Without a sample rate the delay has no value in milliseconds. The delay does not depend on
  // `running`, so it stays readable after a stop, unlike the levels below.
  if (live.sample_rate != 0) {
    const float delay_ms = engine::wire::samples_to_ms(live.delay_samples, live.sample_rate);
    readout.push_back(span(delay_text(delay_ms, settings.latency_ms)));
    readout.push_back(span(
        fmt::format("Distance {:.2f} m", distance_m(delay_ms, settings.latency_ms, settings.temperature_c))));
  }
  if (live.running) {
    // The offset is added before rounding: -30 dBFS with an offset of 120 reads "SPL 90 dB". With
    // an offset of exactly 0 the level stays in dBFS.
    readout.push_back(span(settings.spl_offset_db == 0
                               ? fmt::format("Mic {} dBFS", whole_db(live.mic_db))
                               : fmt::format("SPL {} dB", whole_db(live.mic_db + settings.spl_offset_db))));
    readout.push_back(span(fmt::format("Ref {} dBFS", whole_db(live.ref_db))));
  }
  return el("div", {attr("class", status_class(live.warning))},
            {el("div", {attr("class", "msg"), attr("title", live.status + "\n" + note)}, {message(live, note)}),
             el("div", {attr("class", "readout")}, std::move(readout))});
}

}  // namespace ui::main_window
