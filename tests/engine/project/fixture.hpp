#pragma once
// A fresh configuration folder per test, the log events the code under test emits, and small
// projects to store.
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/trace/session.hpp"
#include "tests/support/config_folder.hpp"

namespace project_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using test_support::write_file;
inline void write_file(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

using test_support::LogEvent;

struct Names {
  static constexpr const char* module = "Korvane::engine::project";
  static constexpr const char* folder = "korvane-project";
};

inline LogEvent info(std::string message) {
  return test_support::logged<Names>(spdlog::level::info, std::move(message));
}
inline LogEvent warn(std::string message) {
  return test_support::logged<Names>(spdlog::level::warn, std::move(message));
}

// Each test gets its own configuration folder, with the projects folder below it.
class ConfigTest : public test_support::ConfigFolderTest<Names> {
 protected:
  void SetUp() override {
    ConfigFolderTest::SetUp();
    projects = dir / "projects";
  }

  fs::path projects;
};

// Project names: the rule a refused name breaks in general, and a text repeated.
inline const std::string general =
    "A project name is up to 64 characters, without / \\ : * ? \" < > | or a dot at either end";

inline std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 240 grid values whose level and phase change along the grid.
inline std::vector<engine::tf::GridValue> ramp(float scale = 1.0f) {
  std::vector<engine::tf::GridValue> v(240);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float mag = scale * (0.01f + 0.005f * static_cast<float>(i));
    v[i] = {std::polar(mag, 0.03f * static_cast<float>(i) - 3.0f), static_cast<float>(i % 11) / 10.0f};
  }
  return v;
}

// One analysis layer's spectrum: a delayed band-pass, so the impulse response has an arrival.
inline engine::trace::LayerSpectrum spectrum(std::uint64_t n, std::uint32_t fs = 48000,
                                             float delay_ms = 2.0f) {
  engine::trace::LayerSpectrum s{n, std::vector<engine::tf::GridValue>(n / 2)};
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double f = double(k) * fs / double(n);
    const double mag =
        1.0 / std::sqrt(1.0 + std::pow(60.0 / (f + 1.0), 4)) / std::sqrt(1.0 + std::pow(f / 12000.0, 4));
    const double phase = -2.0 * M_PI * f * delay_ms / 1000.0;
    s.bins[k] = {std::polar(float(mag), float(phase)), float(0.5 + 0.5 * mag)};
  }
  return s;
}

// A measured trace with the four layers of a live capture at 48 kHz.
inline engine::trace::Trace measured(std::string name, std::string source, std::string position) {
  std::vector<engine::trace::LayerSpectrum> layers;
  for (std::uint64_t n : {32768u, 16384u, 4096u, 1024u}) layers.push_back(spectrum(n));
  std::vector<float> cal(240, 0.5f);
  auto t = engine::trace::Trace::from_layers(std::move(name), 48000, 96, layers, cal, 0.25f);
  t.source = std::move(source);
  t.position = std::move(position);
  return t;
}

// A small project: a computed trace and a measured one, a design strip and a setup of its own.
inline engine::trace::Session small_session() {
  engine::trace::Session s;
  s.sources = {"Main", "Sub"};
  auto computed = engine::trace::Trace::make("Sum", 48000, 0, ramp(), 0.0f);
  computed.source = "Main";
  computed.id = 1;
  computed.set_flipped(true);
  s.traces.push_back(std::move(computed));
  auto m = measured("Sub at FOH", "Sub", "FOH");
  m.id = 2;
  m.visible = false;
  s.traces.push_back(std::move(m));
  s.design.source_mut("Main");
  s.position = "FOH";
  s.setup.cycles = 8.0f;
  s.setup.target = std::nullopt;
  return s;
}

}  // namespace project_test
