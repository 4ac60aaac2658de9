// The status bar's and the Find-delay dialog's texts without a display: the delay and distance,
// the levels, the message with its "Viewing " rule, and the search's result.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "src/ui/main_window/status_bar/status_bar.hpp"
#include "src/ui/main_window/dialogs/find_delay_dialog.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace ui::main_window;

// Checks the displayed texts by calling the formatting functions directly or by rendering a status
// bar or dialog node to HTML and searching or comparing it. Each rendering gets a harness of its
// own, which is settled before its HTML is read, so no state passes from one case to the next. The
// tests build snapshots and settings by hand, changing a few fields at a time to show which one a
// text depends on.
std::string html_of(vdom::Node node) {
  vdom::TestHarness h{std::move(node)};
  h.settle();
  return h.html();
}

TEST(StatusBar, DelayAndDistanceTakeTheLatencyOff) {
  struct Case {
    float delay_ms, latency_ms;
    const char* delay;
    const char* distance;
  };
  // The latency is subtracted before the distance is worked out: 5 ms with a latency of -1 gives 6
  // ms, about 2.06 m at 20 degrees. A latency of 12 against a delay of 10 leaves -2 ms, which the
  // text shows in brackets while the distance stops at zero.
  const Case cases[] = {
      {10, 0, "Delay 10.00 ms", "3.43"},
      {10, 12, "Delay 10.00 ms (-2.00)", "0.00"},
      {5, -1, "Delay 5.00 ms", "2.06"},
      {5, std::nanf(""), "Delay 5.00 ms", "1.72"},  // a latency that is no number counts as none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delay_text(c.delay_ms, c.latency_ms), c.delay) << c.latency_ms;
    EXPECT_EQ(fmt::format("{:.2f}", distance_m(c.delay_ms, c.latency_ms, 20)), c.distance)
        << c.latency_ms;
  }
}

TEST(StatusBar, ReadoutsFollowTheRunAndTheMessageTheNote) {
  engine::settings::EngineSettings settings;
  engine::wire::Snapshot live;
  live.status = "Viewing FOH 1 at FOH, conf 0.91";
  live.subject = "FOH 1";
  live.warning = true;
  std::string html = html_of(transfer_status(live, "", settings));
  EXPECT_NE(html.find("kv-status warn"), std::string::npos) << html;
  // Each text a span that screen readers reach (see vdom::span_role).
  const std::string span = "<span role=\"generic\">";
  EXPECT_NE(html.find(span + "Viewing <b>FOH 1</b> at FOH, conf 0.91</span>"), std::string::npos) << html;
  EXPECT_EQ(html.find("Delay"), std::string::npos) << "no rate, no delay: " << html;

  // 480 samples at 48000 per second make the 10.00 ms expected below, and 3.43 m.
  live.sample_rate = 48000;
  live.delay_samples = 480;
  live.running = true;
  live.mic_db = -23.5f;
  live.ref_db = -7;
  live.warning = false;
  // A note that isn't empty takes the message's place and has the class "tool".
  html = html_of(transfer_status(live, "Predicted is empty", settings));
  EXPECT_NE(html.find("<span class=\"tool\" role=\"generic\">Predicted is empty</span>"), std::string::npos)
      << html;
  EXPECT_NE(html.find(span + "Delay 10.00 ms</span>" + span + "Distance 3.43 m</span>" + span +
                      "Mic -24 dBFS</span>" + span + "Ref -7 dBFS</span>"),
            std::string::npos)
      << html;
  // Any offset other than zero here turns the Mic readout into SPL: -23.5 - 3 = -26.5, shown as
  // -27.
  settings.spl_offset_db = -3;
  EXPECT_NE(html_of(transfer_status(live, "", settings)).find("SPL -27 dB"), std::string::npos);

  engine::wire::MeterSnapshot meter;
  // This meter was never set running, so no level may appear.
  meter.status = "Meter stopped";
  EXPECT_EQ(html_of(spl_status(meter)).find("Mic"), std::string::npos);
}

TEST(StatusBar, LevelsReadInWholeDecibelsRoundedAsTheLiveKeyRoundsThem) {
  struct Case {
    float mic_db, offset_db;
    const char* text;
  };
  // Halves round away from zero: 2.5 reads 3, and -23.5 in the test above reads -24. -0.4 must
  // read 0 without a minus sign. The offset is added before rounding, so -30.2 + 94.3 = 64.1 reads
  // 64.
  const Case cases[] = {
      {-25.848759f, 0, "Mic -26 dBFS"}, {-0.4f, 0, "Mic 0 dBFS"},    {2.5f, 0, "Mic 3 dBFS"},
      {-30.2f, 94.3f, "SPL 64 dB"},      {-30.5f, 0.5f, "SPL -30 dB"},
  };
  engine::settings::EngineSettings settings;
  engine::wire::Snapshot live;
  live.running = true;
  live.ref_db = -6.7f;
  engine::wire::MeterSnapshot meter;
  meter.running = true;
  const std::string span = "<span role=\"generic\">";
  for (const auto& c : cases) {
    settings.spl_offset_db = c.offset_db;
    live.mic_db = c.mic_db;
    const std::string html = html_of(transfer_status(live, "", settings));
    // Searching for both spans together also proves that the offset leaves Ref in dBFS.
    EXPECT_NE(html.find(span + c.text + "</span>" + span + "Ref -7 dBFS</span>"), std::string::npos) << html;
  }
  meter.mic_db = -25.848759f;
  EXPECT_NE(html_of(spl_status(meter)).find(span + "Mic -26 dBFS</span>"), std::string::npos);
}

TEST(FindDelayDialog, ResultShowsTheFoundDelayOrWhyThereIsNone) {
  struct Case {
    std::optional<std::uint64_t> found;
    float quality;
    std::uint32_t rate;
    const char* html;
  };
  // 240 samples at 48000 are 5 ms against the current 10 ms, a change of -5. With a rate of 0 the
  // found delay still reads as at 48000, but the current one counts as 0, so the change is +5.
  // With nothing found, a quality above zero reads as too weak, and zero shows the engine's status
  // instead.
  const Case cases[] = {
      {240, 151.3281f, 48000, "<div class=\"result\">Found <b>5.00 ms</b> (quality 151)</div>"
                           "<div class=\"result\">Current 10.00 ms, change -5.00 ms</div>"},
      {240, 3, 0, "<div class=\"result\">Found <b>5.00 ms</b> (quality 3)</div>"
                  "<div class=\"result\">Current 0.00 ms, change +5.00 ms</div>"},
      {std::nullopt, 2.25f, 48000, "<div class=\"result\">Searching, correlation too weak (2.2)</div>"
                                   "<div class=\"result\">Current 10.00 ms</div>"},
      {std::nullopt, 0, 48000, "<div class=\"result\">Finding the delay</div>"
                               "<div class=\"result\">Current 10.00 ms</div>"},
  };
  for (const auto& c : cases) {
    engine::wire::Snapshot live;
    live.found_delay = c.found;
    live.found_quality = c.quality;
    live.sample_rate = c.rate;
    live.delay_samples = 480;
    live.status = "Finding the delay";
    // The result is two sibling elements, so a div wraps them on both sides of the comparison.
    EXPECT_EQ(html_of(vdom::el("div", {}, {find_delay_result(live)})), std::string("<div>") + c.html + "</div>");
  }
}

}  // namespace
