// Repairs of the engine settings and the per-view input accessors.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "src/engine/settings/engine_settings.hpp"

namespace {

using engine::settings::EngineSettings;
using engine::settings::Input;
using engine::settings::View;

// Checks how EngineSettings::sanitize() repairs a record, and how input_of() and set_input()
// choose between the main input fields and spl_input. The repairs are driven by cases(), where
// each entry holds one change to a default record and a second change that produces the expected
// result. EachRule runs every entry on fresh records, while IsIdempotent piles all the changes
// onto a single one. The accessor tests compare whole inputs or records, so a change that reaches
// the wrong view is noticed.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

using Channels = std::vector<std::uint64_t>;

// A field set on the default record, and the value it must have after sanitising. Comparing
// whole records also shows that each rule touches only its own field.
struct Case {
  std::string name;
  // Puts in the raw value before sanitize() runs.
  std::function<void(EngineSettings&)> set;
  // Applied to a second default record that is never sanitised, so it must describe the final
  // state in full, including fields that set changed and the repair should keep.
  std::function<void(EngineSettings&)> expect;
};

// T is deduced from the member, in and out alike, so all three must agree. Float cases manage this
// with the f suffix, while the integer cases name T because a plain 7999 is an int. The lambdas
// capture by copy and remain usable after this function returns.
template <class T>
Case field(std::string name, T EngineSettings::*member, T in, T out) {
  return {name, [=](EngineSettings& s) { s.*member = in; }, [=](EngineSettings& s) { s.*member = out; }};
}

// Two kinds of repair appear here. Sample rates outside 8000 to 768000 and unsupported spl_fft
// sizes fall back to the default, so 768001 becomes 48000 and not 768000. Finite floats go to the
// nearest bound instead, and values that are not finite go to the default: gen_db 3 gives 0, but
// -inf gives -20. delay_ms differs in that +inf becomes 500, its upper bound.
std::vector<Case> cases() {
  using S = EngineSettings;
  // The channel list is sorted, and duplicates and numbers that are too high are dropped:
  // [7,2,7,1024,2,0] becomes [0,2,7]. A list that ends up empty stays empty and does not return to
  // the default of channel 0.
  std::vector<Case> c = {
      field<std::uint32_t>("sample_rate 7999", &S::sample_rate, 7999, 48000),
      field<std::uint32_t>("sample_rate 768001", &S::sample_rate, 768001, 48000),
      field<std::uint32_t>("sample_rate 8000", &S::sample_rate, 8000, 8000),
      field<std::uint32_t>("sample_rate 768000", &S::sample_rate, 768000, 768000),
      {"spl_input rate 7999, main rate untouched",
       [](S& s) { s.spl_input.sample_rate = 7999, s.sample_rate = 44100; },
       [](S& s) { s.spl_input.sample_rate = 48000, s.sample_rate = 44100; }},
      {"spl_input rate 768001", [](S& s) { s.spl_input.sample_rate = 768001; },
       [](S& s) { s.spl_input.sample_rate = 48000; }},
      {"spl_input rate 8000", [](S& s) { s.spl_input.sample_rate = 8000; },
       [](S& s) { s.spl_input.sample_rate = 8000; }},
      field<std::uint64_t>("spl_fft 4096", &S::spl_fft, 4096, 8192),
      field<std::uint64_t>("spl_fft 65536", &S::spl_fft, 65536, 8192),
      field<std::uint64_t>("spl_fft 16384", &S::spl_fft, 16384, 16384),
      field<std::uint64_t>("spl_fft 32768", &S::spl_fft, 32768, 32768),
      field("average_secs 0.05", &S::average_secs, 0.05f, 0.1f),
      field("average_secs 61", &S::average_secs, 61.0f, 60.0f),
      field("average_secs 0.1", &S::average_secs, 0.1f, 0.1f),
      field("average_secs NaN", &S::average_secs, nan, 3.0f),
      field("average_secs inf", &S::average_secs, inf, 3.0f),
      field("coherence_threshold -0.2", &S::coherence_threshold, -0.2f, 0.0f),
      field("coherence_threshold 1.5", &S::coherence_threshold, 1.5f, 1.0f),
      field("coherence_threshold inf", &S::coherence_threshold, inf, 0.7f),
      field("coherence_threshold NaN", &S::coherence_threshold, nan, 0.7f),
      field("sine_hz 5", &S::sine_hz, 5.0f, 10.0f),
      field("sine_hz 30000", &S::sine_hz, 30000.0f, 20000.0f),
      field("sine_hz -inf", &S::sine_hz, -inf, 1000.0f),
      field("sweep_secs 0.1", &S::sweep_secs, 0.1f, 0.5f),
      field("sweep_secs 31", &S::sweep_secs, 31.0f, 30.0f),
      field("sweep_secs NaN", &S::sweep_secs, nan, 4.0f),
      field("gen_db 3", &S::gen_db, 3.0f, 0.0f),
      field("gen_db -80", &S::gen_db, -80.0f, -60.0f),
      field("gen_db -inf", &S::gen_db, -inf, -20.0f),
      field("spl_peak_decay -1", &S::spl_peak_decay, -1.0f, 0.0f),
      field("spl_peak_decay 101", &S::spl_peak_decay, 101.0f, 100.0f),
      field("spl_peak_decay NaN", &S::spl_peak_decay, nan, 6.0f),
      field("spl_offset_db inf", &S::spl_offset_db, inf, 0.0f),
      field("spl_offset_db 250", &S::spl_offset_db, 250.0f, 200.0f),
      field("spl_offset_db -250", &S::spl_offset_db, -250.0f, -200.0f),
      field("delay_ms inf", &S::delay_ms, inf, 500.0f),
      field("delay_ms -inf", &S::delay_ms, -inf, 0.0f),
      field("delay_ms NaN", &S::delay_ms, nan, 0.0f),
      field("delay_ms 600", &S::delay_ms, 600.0f, 500.0f),
      field("delay_ms -1", &S::delay_ms, -1.0f, 0.0f),
      field("delay_ms 499.5", &S::delay_ms, 499.5f, 499.5f),
      field("bass_db 25", &S::bass_db, 25.0f, 20.0f),
      field("bass_db -1", &S::bass_db, -1.0f, 0.0f),
      field("bass_db NaN", &S::bass_db, nan, 6.0f),
      field("latency_ms inf", &S::latency_ms, inf, 0.0f),
      field("latency_ms -5", &S::latency_ms, -5.0f, 0.0f),
      field("latency_ms 600", &S::latency_ms, 600.0f, 500.0f),
      field("temperature_c -40", &S::temperature_c, -40.0f, -30.0f),
      field("temperature_c 60", &S::temperature_c, 60.0f, 50.0f),
      field("temperature_c NaN", &S::temperature_c, nan, 20.0f),
      field("humidity_pct 120", &S::humidity_pct, 120.0f, 100.0f),
      field("humidity_pct -1", &S::humidity_pct, -1.0f, 0.0f),
      field("humidity_pct inf", &S::humidity_pct, inf, 50.0f),
      field("out_channels [7,2,7,1024,2,0]", &S::out_channels, Channels{7, 2, 7, 1024, 2, 0},
            Channels{0, 2, 7}),
      field("out_channels [5,1]", &S::out_channels, Channels{5, 1}, Channels{1, 5}),
      field("out_channels [2000]", &S::out_channels, Channels{2000}, Channels{}),
      field("out_channels []", &S::out_channels, Channels{}, Channels{}),
      {"out_channel 3 replaces [0,1]",
       [](S& s) {
         // The single channel wins over the list and is then cleared, since the expected record
         // leaves out_channel unset. It passes the same limit as the list: 5000 replaces the
         // default [0], is dropped, and leaves no channel.
         s.out_channel = 3, s.out_channels = {0, 1};
       },
       [](S& s) { s.out_channels = {3}; }},
      {"out_channel 5000", [](S& s) { s.out_channel = 5000; }, [](S& s) { s.out_channels = {}; }},
  };
  // Snapping to the window lengths 4, 6, 8, 10, 16, 24; a tie goes to the smaller one.
  const std::pair<float, float> cycles[] = {
      {-1, 0},
      {0, 0},
      {nan, 0},
      {-inf, 0},
      {0.5f, 4},
      {5, 4},
      {7, 6},
      {12, 10},
      {13, 10},
      {20, 16},
      {21, 24},
      {100, 24},
      {8, 8},
      {24, 24},
      // every distance to +inf is infinite, so the first candidate stays
      {inf, 4}};
  // Zero, negative values and NaN give 0, and other values go to the nearest length. For example,
  // 7 is 1 away from both 6 and 8 and becomes 6, while 21 is 5 away from 16 but 3 from 24 and
  // becomes 24.
  for (auto [in, out] : cycles) c.push_back(field("cycles " + std::to_string(in), &S::cycles, in, out));
  return c;
}

TEST(Sanitize, EachRule) {
  for (const Case& c : cases()) {
    EngineSettings s;
    c.set(s);
    s.sanitize();
    EngineSettings want;
    c.expect(want);
    EXPECT_EQ(s, want) << c.name;
  }
}

TEST(Sanitize, IsIdempotent) {
  EngineSettings s;
  // The changes build up on one record, and a later case overwrites an earlier one for the same
  // field. Before the first pass out_channel is 5000 and out_channels is [0,1]; after it the list
  // is empty.
  for (const Case& c : cases()) c.set(s);
  s.sanitize();
  const EngineSettings once = s;
  s.sanitize();
  EXPECT_EQ(s, once);
  // If the first pass left out_channel set, every later pass would replace the list again.
  EXPECT_EQ(s.out_channel, std::nullopt);
}

// Input and reference channels have no upper limit here, unlike out_channels, and the averaging
// times are not held to a range. An unset target stays unset and does not turn into the default
// LivePa. The rate in spl_input must be a valid one, because sanitize() does repair that field.
TEST(Sanitize, LeavesTextsChannelsAndChoicesAlone) {
  EngineSettings s;
  s.host = "Brisel";
  s.device = "x";
  s.mic_channel = 999999;
  s.ref_channel = 1ull << 40;
  s.spl_leq_short_secs = 0;
  s.spl_leq_long_secs = 4000000000u;
  s.view = View::Spl;
  s.spl_input = Input{"h", "d", "n", 77, 44100, "/c"};
  s.target = std::nullopt;
  const EngineSettings before = s;
  s.sanitize();
  EXPECT_EQ(s, before);
}

// Input is filled by position, in the order host, device, device name, channel, sample rate,
// calibration path. Reordering its members would silently change what the expected values here
// mean, as several neighbours share a type.
TEST(InputOf, ReadsTheInputOfEachView) {
  EngineSettings s;
  s.host = "CoreAudio";
  s.device = "hw:0";
  s.device_name = "Desk";
  s.mic_channel = 2;
  s.sample_rate = 96000;
  s.mic_cal_path = "/cal/a.txt";
  EXPECT_EQ(s.input_of(View::Transfer), (Input{"CoreAudio", "hw:0", "Desk", 2, 96000, "/cal/a.txt"}));
  // The meter's input is its own, whatever the main fields hold.
  EXPECT_EQ(s.input_of(View::Spl), (Input{"", "", "", 0, 48000, ""}));
}

// set_input() stores the rate of 1000 as given, although sanitize() would turn it into 48000, so a
// caller that needs valid values has to sanitise afterwards. ref_channel is not part of an Input
// and must survive both calls.
TEST(SetInput, ChangesOnlyTheInputOfTheView) {
  EngineSettings base;
  base.spl_input = Input{"Brisel", "link:1", "Link", 1, 44100, ""};
  base.ref_channel = 5;
  const Input in{"CoreAudio", "hw:9", "Nine", 3, 1000, "/cal/n.txt"};  // not sanitised

  EngineSettings transfer = base;
  transfer.set_input(View::Transfer, in);
  EngineSettings want = base;
  want.host = "CoreAudio";
  want.device = "hw:9";
  want.device_name = "Nine";
  want.mic_channel = 3;
  want.sample_rate = 1000;
  want.mic_cal_path = "/cal/n.txt";
  EXPECT_EQ(transfer, want);

  // The expected record starts again from base, because the one above already carries the main
  // fields of the other view.
  EngineSettings spl = base;
  spl.set_input(View::Spl, in);
  want = base;
  want.spl_input = in;
  EXPECT_EQ(spl, want);
}

}  // namespace
