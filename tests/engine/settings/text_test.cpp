// The text forms of the preference records: exact pretty files, the values of missing
// fields, legacy fields and what makes a text unreadable.
#include <gtest/gtest.h>

#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/kvn/kvn.hpp"

namespace {

using engine::settings::EngineSettings;
using engine::settings::Input;
using engine::settings::Settings;
using engine::settings::UiSize;
using engine::settings::View;

// Compares the preference records with their text, written by to_pretty and to_compact and read
// back by from_text, which returns either a record or an error message. The two constants spell
// out the complete default files, so a changed field name, order, default or number format fails a
// test. The engine's record is tested first and the window's after it. Reading does not repair
// values: the one test that needs a repair, for the legacy channel, calls sanitize() itself.
constexpr std::string_view default_engine_file = R"((
    host: "",
    device: "",
    device_name: "",
    mic_channel: 0,
    mic_invert: false,
    ref_channel: 1,
    sample_rate: 48000,
    average_secs: 3.0,
    coherence_threshold: 0.7,
    view: Transfer,
    spl_response: Fast,
    spl_fft: 8192,
    spl_input: (
        host: "",
        device: "",
        device_name: "",
        mic_channel: 0,
        sample_rate: 48000,
        mic_cal_path: "",
    ),
    spl_peak_decay: 6.0,
    spl_leq_short_secs: 60,
    spl_leq_long_secs: 900,
    mic_cal_path: "",
    spl_offset_db: 0.0,
    accumulate: true,
    find_on_start: false,
    stop_on_capture: false,
    cycles: 0.0,
    delay_ms: 0.0,
    latency_ms: 0.0,
    temperature_c: 20.0,
    humidity_pct: 50.0,
    ref_internal: false,
    out_device: "",
    out_channels: [
        0,
    ],
    signal: Off,
    sine_hz: 1000.0,
    sweep_secs: 4.0,
    gen_db: -20.0,
    target: Some(LivePa),
    bass_db: 6.0,
))";

// Must match to the byte, including the indentation and the comma after each last field. An empty
// list stays on one line as [], a list with items takes a line per item, and whole floats keep
// their ".0".
constexpr std::string_view default_window_file = R"((
    dark_mode: true,
    ui_size: Tiny,
    show_ir: true,
    show_coh: true,
    show_mag: true,
    wing_ip: "",
    wing_target: "",
    wing_parts: (
        eq: true,
        zone_eq: true,
        air: true,
        hp: true,
        lp: true,
        delay: true,
        polarity: true,
    ),
    show_phase: true,
    show_rta: false,
    show_reflect: true,
    weighting: Z,
    spl_smoothing: 3,
    spl_range_top_db: -20.0,
    spl_range_bottom_db: -100.0,
    smoothing: 0,
    left_pane: true,
    right_pane: true,
    left_width: 0.0,
    right_width: 0.0,
    recent_projects: [],
    last_project: None,
    folded: [],
))";

// Gives every field of the engine file a value other than its default, so that a field lost in
// writing or reading cannot pass unnoticed. A new field needs a line here too, or the round trip
// proves nothing about it. out_channel is left out because it is not written. The quotes in the
// device name make the writer escape them.
EngineSettings everything_changed() {
  EngineSettings s;
  s.host = "Brisel";
  s.device = "link:7";
  s.device_name = "Stage \"left\"";
  s.mic_channel = 3;
  s.mic_invert = true;
  s.ref_channel = 4;
  s.sample_rate = 96000;
  s.average_secs = 1.5f;
  s.coherence_threshold = 0.25f;
  s.view = View::Spl;
  s.spl_response = engine::wire::Response::Slow;
  s.spl_fft = 32768;
  s.spl_input = Input{"CoreAudio", "hw:1", "USB mic", 1, 44100, "/cal/umik.txt"};
  s.spl_peak_decay = 12.0f;
  s.spl_leq_short_secs = 30;
  s.spl_leq_long_secs = 600;
  s.mic_cal_path = "/cal/ecm.txt";
  s.spl_offset_db = -3.5f;
  s.accumulate = false;
  s.find_on_start = true;
  s.stop_on_capture = true;
  s.cycles = 8.0f;
  s.delay_ms = 12.25f;
  s.latency_ms = 1.0f;
  s.temperature_c = -5.0f;
  s.humidity_pct = 80.0f;
  s.ref_internal = true;
  s.out_device = "hw:2";
  s.out_channels = {0, 1, 5};
  s.signal = engine::wire::Signal::Chirp;
  s.sine_hz = 440.0f;
  s.sweep_secs = 2.0f;
  s.gen_db = -6.0f;
  s.target = engine::eqfit::Curve::Flat;
  s.bass_db = 3.0f;
  return s;
}

// Checked in both directions, as a writer and a reader that shared the same mistake would still
// agree with each other.
TEST(EngineSettingsText, DefaultRecordIsThePrettyFile) {
  EXPECT_EQ(kvn::to_pretty(EngineSettings{}).value(), default_engine_file);
  auto back = kvn::from_text<EngineSettings>(default_engine_file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, EngineSettings{});
}

TEST(EngineSettingsText, EveryFieldRoundTripsInBothForms) {
  const EngineSettings s = everything_changed();
  // Both forms go through the same reader, which needs no hint about which one it is given.
  for (auto text : {kvn::to_pretty(s).value(), kvn::to_compact(s).value()}) {
    auto back = kvn::from_text<EngineSettings>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
  }
  const std::string compact = kvn::to_compact(s).value();
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // The compact form has no spaces after colons and commas.
  EXPECT_NE(compact.find("out_channels:[0,1,5],signal:Chirp"), std::string::npos) << compact;
  EXPECT_TRUE(compact.ends_with("target:Some(Flat),bass_db:3.0)")) << compact;
  // An unset target is written as None and not left out, because a missing field would read back
  // as LivePa.
  EngineSettings no_target;
  no_target.target = std::nullopt;
  EXPECT_TRUE(kvn::to_compact(no_target).value().ends_with("target:None,bass_db:6.0)"));
}

// Absent values are filled in by the reader and are not always those of a newly built
// EngineSettings, so the expected record is adjusted by hand.
TEST(EngineSettingsText, MissingFieldsTakeTheirAbsentValues) {
  // Only out_channels differs from the default when absent: an old file without it
  // plays nowhere. A missing target is LivePa, not None.
  EngineSettings want;
  want.out_channels = {};
  auto empty = kvn::from_text<EngineSettings>("()");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, want);
  EXPECT_EQ(empty->target, engine::eqfit::Curve::LivePa);

  // A nested record may be partial as well: the fields of spl_input that are not named keep their
  // defaults, such as the rate of 48000. The expected record still has the empty channel list from
  // above.
  auto partial = kvn::from_text<EngineSettings>("(spl_input: (device: \"hw:3\"), sample_rate: 44100)");
  ASSERT_TRUE(partial) << partial.error();
  want.sample_rate = 44100;
  want.spl_input.device = "hw:3";
  EXPECT_EQ(*partial, want);
}

// Skipped fields may hold any well-formed value; zone_eq is a list here although the window's own
// field is a bool. LivePaB is accepted as a second name for LivePa, and the plain name is what
// gets stored.
TEST(EngineSettingsText, ReaderTolerance) {
  // Type names, the window's own fields (skipped), any order, comments, trailing commas.
  auto s = kvn::from_text<EngineSettings>(R"(EngineSettings(
        dark_mode: false, wing_parts: (eq: true, zone_eq: [1, 2]), // the window's
        spl_input: Input(mic_channel: 2,),
        target: Some(LivePaB),
        sample_rate: 44100,
        out_channels: [1, 2],
    ))");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->sample_rate, 44100u);
  EXPECT_EQ(s->spl_input.mic_channel, 2u);
  EXPECT_EQ(s->target, engine::eqfit::Curve::LivePa);
  EXPECT_EQ(s->out_channels, (std::vector<std::uint64_t>{1, 2}));

  // An explicit None means no target, in contrast to a missing field, which gives LivePa.
  auto none = kvn::from_text<EngineSettings>("(target: None)");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->target, std::nullopt);
}

// Each text is well formed as notation but does not fit the record. A negative number is out of
// bounds for the unsigned rate. out_channel is optional in the record, yet its text is a bare
// number, so Some(3) is refused.
TEST(EngineSettingsText, UnreadableTexts) {
  struct Case {
    std::string_view text, error;
  };
  const Case cases[] = {
      {"(host: \"a\", host: \"b\")", "Unexpected duplicate field named `host` in `EngineSettings`"},
      {"(target: Some(Pink))", "Unexpected variant named `Pink` in enum `Curve`"},
      {"(signal: Noise)", "Unexpected variant named `Noise` in enum `Signal`"},
      {"(spl_response: Fast, view: Meter)", "Unexpected variant named `Meter` in enum `View`"},
      {"(sample_rate: -1)", "Integer is out of bounds"},
      {"(out_channel: Some(3))", "Expected integer"},
      {"Settings()", "Expected struct `EngineSettings` but found `Settings`"},
  };
  for (const Case& c : cases) {
    auto s = kvn::from_text<EngineSettings>(c.text);
    ASSERT_FALSE(s) << c.text;
    // Searches inside the message instead of comparing it whole, because the message holds more
    // than this part, such as the position.
    EXPECT_NE(s.error().find(c.error), std::string::npos) << c.text << " -> " << s.error();
  }
  // The error also lists the names that would be accepted, including the second name LivePaB.
  auto curve = kvn::from_text<EngineSettings>("(target: Some(Pink))");
  EXPECT_NE(curve.error().find("`Flat`, `LivePa`, or `LivePaB`"), std::string::npos) << curve.error();
}

// Older files hold one output channel as a plain number; it replaces the list once
// sanitised and is never written again.
TEST(EngineSettingsText, LegacyOutChannel) {
  // Reading keeps both the channel and the list as they stand; they are merged when sanitize()
  // runs, which gives [3] and clears the single channel.
  auto s = kvn::from_text<EngineSettings>("(out_channel: 3, out_channels: [0, 1])");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->out_channel, 3u);
  s->sanitize();
  EXPECT_EQ(s->out_channels, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(s->out_channel, std::nullopt);

  // The text equals the default file, with channel 0 in its list and no trace of channel 9. A
  // record read from an older file must therefore be sanitised before it is saved, or its channel
  // is lost.
  EngineSettings unsanitised;
  unsanitised.out_channel = 9;
  EXPECT_EQ(kvn::to_pretty(unsanitised).value(), default_engine_file);
}

// Unlike the engine's record, a window record read from an empty text equals a newly built one,
// with no field to adjust.
TEST(SettingsText, DefaultRecordIsThePrettyFile) {
  EXPECT_EQ(kvn::to_pretty(Settings{}).value(), default_window_file);
  auto empty = kvn::from_text<Settings>("()");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, Settings{});
}

TEST(SettingsText, ListsPathsAndEnumsRoundTrip) {
  Settings s;
  s.dark_mode = false;
  s.ui_size = UiSize::Normal;
  s.weighting = engine::tf::Weighting::C;
  s.wing_ip = "192.168.1.20";
  s.wing_parts.air = false;
  // The largest value the field can be read with; 256 is refused in the malformed cases below.
  s.spl_smoothing = 255;
  // The second path holds a letter outside ASCII and a pair of quotes, so it has to survive both
  // UTF-8 handling and escaping.
  s.recent_projects = {"/home/a/Hall.kvproject", "/home/a/Über \"B\".kvproject"};
  s.last_project = std::filesystem::path("/home/a/Hall.kvproject");
  s.folded = {"generator", "meter"};
  const std::string text = kvn::to_pretty(s).value();
  EXPECT_NE(text.find("    last_project: Some(\"/home/a/Hall.kvproject\"),\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    folded: [\n        \"generator\",\n        \"meter\",\n    ],\n"),
            std::string::npos);
  auto back = kvn::from_text<Settings>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

// Inside wing_parts some fields are required and others are not: without eq the file is malformed,
// while zone_eq and air may be missing. Numbers are limited here by their type alone, so a
// smoothing of 7 reads. A 1 is not taken as a bool.
TEST(SettingsText, WhatMakesTheWindowFileMalformed) {
  struct Case {
    std::string_view text;
    bool reads;
  };
  const Case cases[] = {
      {"(ui_size: Huge)", false},
      {"(weighting: B)", false},
      {"(wing_parts: (zone_eq: true, air: true, hp: true, lp: true, delay: true, polarity: true))", false},
      {"(wing_parts: (eq: false, hp: true, lp: true, delay: true, polarity: true))", true},
      {"(spl_smoothing: 256)", false},
      {"(smoothing: -1)", false},
      {"(smoothing: 7)", true},
      {"(show_ir: 1)", false},
      {"(dark_mode: false, dark_mode: true)", false},
      {"(later_field: [(a: 1)], dark_mode: false)", true},
  };
  for (const Case& c : cases) { EXPECT_EQ(kvn::from_text<Settings>(c.text).has_value(), c.reads) << c.text; }
  // Picks rows by index: row 3 lacks zone_eq and air, and row 2, used further down, lacks eq. Rows
  // added to the table must go after these or the indices have to follow.
  auto parts = kvn::from_text<Settings>(cases[3].text);
  ASSERT_TRUE(parts);
  // The two missing parts read as true, while eq keeps the false from the text.
  EXPECT_TRUE(parts->wing_parts.zone_eq);
  EXPECT_TRUE(parts->wing_parts.air);
  EXPECT_FALSE(parts->wing_parts.eq);
  EXPECT_EQ(kvn::from_text<Settings>(cases[2].text)
                    .error()
                    .find("Unexpected missing field named `eq` in `Parts`") != std::string::npos,
            true);
}

// One path that cannot be written fails the whole text, so no partial record comes out. A failed
// save logs this same error after "not saved: ".
TEST(SettingsText, PathThatIsNotUtf8CannotBeWritten) {
  Settings s;
  s.recent_projects = {std::filesystem::path("/tmp/\xff.kvproject")};
  auto text = kvn::to_pretty(s);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
