// The zone air band: the absorption figures, the throw of a zone, the fitted band of a real
// throw, the idle band, and the cache that lets a second run write nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/design_views/air_absorption.hpp"
#include "src/ui/main_window/design_views/air_band.hpp"
#include "src/ui/main_window/design_views/zone_air.hpp"

namespace {

using engine::eqfit::Band;
using engine::eqfit::BandKind;
using namespace ui::main_window;

const Band IDLE{8000.0f, 0.0f, 0.7f, false, BandKind::Peak};

engine::trace::Trace trace_at(std::string source, std::string position, std::uint64_t delay, bool used = true) {
  engine::trace::Trace t;
  t.source = std::move(source);
  t.position = std::move(position);
  t.fs = 48000;
  t.delay_samples = delay;
  t.used = used;
  return t;
}

TEST(AirAbsorption, IsoFiguresAndTheTemperatureRange) {
  const auto air = air_absorption(20.0f, 50.0f);
  EXPECT_NEAR(absorption_db_per_m(air, 8000.0f), 0.105f, 0.005f);
  EXPECT_NEAR(absorption_db_per_m(air, 16000.0f), 0.36f, 0.02f);
  EXPECT_LT(absorption_db_per_m(air, 1000.0f), 0.01f);

  // The absorption takes the temperature held to 50 °C; the speed of sound does not.
  EXPECT_EQ(absorption_db_per_m(air_absorption(80.0f, 50.0f), 8000.0f),
            absorption_db_per_m(air_absorption(50.0f, 50.0f), 8000.0f));
  EXPECT_GT(sound_speed_m_per_ms(80.0f), sound_speed_m_per_ms(50.0f));
  EXPECT_NEAR(sound_speed_m_per_ms(20.0f), 0.3434f, 1e-4f);
}

TEST(ZoneAir, ThrowOfAZone) {
  const float speed = sound_speed_m_per_ms(20.0f);
  // 4800 samples at 48 kHz: 100 ms.
  const std::vector<engine::trace::Trace> traces{
      trace_at("Main L", "Position 1", 9600, false),  // not used: passed over
      trace_at("Main R", "Position 1", 9600),         // another source
      trace_at("Main L", "Position 2", 9600),         // another position
      trace_at("Main L", "Position 1", 4800),
      trace_at("Main L", "Position 1", 2400),  // only the first used one counts
  };
  struct Case {
    const char* what;
    std::optional<float> manual;
    const char* position;
    float latency_ms;
    float want;
  };
  const Case cases[] = {
      {"from the trace", std::nullopt, "Position 1", 10.0f, 90.0f * speed},
      {"a manual throw wins", 12.5f, "Position 1", 10.0f, 12.5f},
      {"no trace there", std::nullopt, "Position 3", 0.0f, 0.0f},
      {"delay shorter than the latency", std::nullopt, "Position 1", 150.0f, 0.0f},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), "Position 1", 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    engine::design::Air air;
    air.distance_m = c.manual;
    EXPECT_FLOAT_EQ(zone_throw(air, "Main L", c.position, traces, c.latency_ms, speed), c.want) << c.what;
  }
}

TEST(ZoneAir, ThirtyMetresGiveOneRoundedBoost) {
  const auto air = air_absorption(20.0f, 50.0f);
  const auto targets = air_targets(air, 30.0f, 100.0f);
  ASSERT_EQ(targets.size(), 232u);
  EXPECT_NEAR(targets.back(), 11.0f, 1.0f);

  for (const bool shelves : {false, true}) {
    SCOPED_TRACE(shelves ? "shelves" : "peaks only");
    const Band band = fit_air_band(targets, shelves);
    EXPECT_TRUE(band.on);
    EXPECT_GE(band.hz, 2000.0f);
    EXPECT_LE(band.hz, 16000.0f);
    EXPECT_EQ(std::fmod(band.hz, 10.0f), 0.0f) << band.hz;
    EXPECT_GT(band.gain_db, 0.0f);
    EXPECT_LE(band.gain_db, 18.0f);
    EXPECT_EQ(std::round(band.gain_db * 10.0f), band.gain_db * 10.0f) << band.gain_db;
    if (band.kind == BandKind::HighShelf) {
      EXPECT_TRUE(shelves);
      EXPECT_EQ(band.q, 0.70710677f);
    } else {
      EXPECT_EQ(band.kind, BandKind::Peak);
      EXPECT_GE(band.q, 0.3f);
      EXPECT_LE(band.q, 2.0f);
      EXPECT_NEAR(band.q * 100.0f, std::round(band.q * 100.0f), 1e-3f) << band.q;
      // As the Zones card writes it.
      EXPECT_THAT(fmt::format("PK {} Hz {:+.1f} dB Q {:.2f}", band.hz, band.gain_db, band.q),
                  testing::MatchesRegex("PK [0-9]+0 Hz \\+[0-9]+\\.[0-9] dB Q [0-9]\\.[0-9][0-9]"));
    }
    // The band follows the absorption: within 1.5 dB of the boost wanted at 16 kHz.
    const float at_top = 20.0f * std::log10(std::abs(band.response(16000.0f)));
    EXPECT_NEAR(at_top, targets.back(), 1.5f);
  }
}

TEST(ZoneAir, SmallBoostsGiveTheIdleBand) {
  const auto air = air_absorption(20.0f, 50.0f);
  struct Case {
    const char* what;
    float throw_m;
    float strength_pct;
  };
  const Case cases[] = {{"no throw", 0.0f, 100.0f},
                        {"a negative throw", -40.0f, 100.0f},
                        {"strength 0", 30.0f, 0.0f},
                        {"a short throw", 2.0f, 100.0f}};
  for (const auto& c : cases)
    EXPECT_EQ(fit_air_band(air_targets(air, c.throw_m, c.strength_pct), true), IDLE) << c.what;
}

// One run of the effect's steps, without the pool: the changes it would write.
std::vector<AirChange> run_once(engine::design::Design& design, const std::vector<engine::trace::Trace>& traces,
                                const engine::settings::EngineSettings& settings, AirBandCache& cache,
                                std::size_t* computed = nullptr) {
  const auto work = stale_air_zones(design, traces, settings, cache);
  std::vector<Band> bands;
  for (const auto& job : work.jobs) bands.push_back(air_band(work.absorption, job.inputs));
  if (computed) *computed = bands.size();
  auto changes = store_air_bands(design, work.jobs, bands, cache);
  apply_air_changes(design, changes);
  return changes;
}

TEST(ZoneAir, ChangedZonesOnlyAndASecondRunWritesNothing) {
  engine::design::Design design;
  auto& strip = design.source_mut("Main L");
  strip.zones.resize(3);
  strip.zones[0].position = "Position 1";  // air off: not computed, yet counted
  strip.zones[1].position = "Position 1";
  strip.zones[1].air.on = true;
  strip.zones[1].air.distance_m = 30.0f;
  strip.zones[2].position = "Position 2";
  strip.zones[2].air.on = true;  // no trace there: the idle band it already has
  engine::settings::EngineSettings settings;
  settings.temperature_c = 20.0f;
  settings.humidity_pct = 50.0f;
  AirBandCache cache;

  const auto first = run_once(design, {}, settings, cache);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].strip, 0u);
  EXPECT_EQ(first[0].zone, 1u);
  EXPECT_TRUE(design.sources[0].zones[1].air.band.on);
  EXPECT_EQ(design.sources[0].zones[2].air.band, IDLE);
  EXPECT_EQ(design.sources[0].zones[0].air.band, IDLE);

  std::size_t computed = 99;
  EXPECT_TRUE(run_once(design, {}, settings, cache, &computed).empty());
  EXPECT_EQ(computed, 0u);

  // A band changed by hand is computed again and put back.
  const Band fitted = design.sources[0].zones[1].air.band;
  design.sources[0].zones[1].air.band.gain_db += 3.0f;
  const auto put_back = run_once(design, {}, settings, cache, &computed);
  EXPECT_EQ(computed, 1u);
  ASSERT_EQ(put_back.size(), 1u);
  EXPECT_EQ(design.sources[0].zones[1].air.band, fitted);

  // Drier air absorbs differently: computed again; shelves off keeps it a peak.
  settings.humidity_pct = 20.0f;
  design.sources[0].shelves = false;
  run_once(design, {}, settings, cache, &computed);
  EXPECT_EQ(computed, 2u);
  EXPECT_EQ(design.sources[0].zones[1].air.band.kind, BandKind::Peak);
  EXPECT_NE(design.sources[0].zones[1].air.band, fitted);
}

}  // namespace
