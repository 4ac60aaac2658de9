#pragma once
// Plays a signal into the virtual room and records every input channel of a device.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "audio/virtual/host.hpp"
#include "tests/support/eventually.hpp"

namespace room_run {

using Channels = std::vector<std::vector<float>>;

inline audio::DevicePtr device(audio::Host& h, const std::string& uid) {
  auto list = h.devices();
  if (!list) return nullptr;
  for (auto& d : *list)
    if (d->uid() == uid) return d;
  return nullptr;
}

// Plays signal(n) on output channel 0 of "room" and records `frames` frames of every
// input channel of `listen`. With `align`, channels are cut so that index 0 is the
// frame where the wire (input channel ref) first carries signal(0), which must not be 0.
inline Channels record_on(audio::virt::VirtualHost& host, std::function<float(std::int64_t)> signal,
                          std::size_t frames, bool align = true, const std::string& listen = "room",
                          std::uint32_t rate = 48000) {
  const auto& s = host.settings();
  auto room = device(host, "room");
  auto in_dev = device(host, listen);
  auto in_channels = in_dev->default_config(audio::Direction::Input)->channels;
  std::mutex m;
  Channels got(in_channels);
  std::int64_t n = 0;
  std::atomic<bool> playing{false};
  std::size_t marker = SIZE_MAX;  // input frames recorded when the output began
  auto out = room->build_output(
      {s.out_channels, rate, audio::SampleFormat::F32, 0},
      [&](std::byte* data, std::size_t samples) {
        playing = true;
        auto* f = reinterpret_cast<float*>(data);
        for (std::size_t i = 0; i < samples; i += s.out_channels) {
          for (std::size_t c = 0; c < s.out_channels; ++c) f[i + c] = 0;
          f[i] = signal(n++);
        }
      },
      nullptr);
  auto in = in_dev->build_input(
      {in_channels, rate, audio::SampleFormat::F32, 0},
      [&](const std::byte* data, std::size_t samples) {
        auto* f = reinterpret_cast<const float*>(data);
        std::lock_guard lock(m);
        if (marker == SIZE_MAX && playing) marker = got[0].size();
        for (std::size_t i = 0; i < samples; ++i) got[i % in_channels].push_back(f[i]);
      },
      nullptr);
  EXPECT_TRUE(out && in);
  if (!out || !in) return {};
  // The input first, so that it hears the output from its first sample on.
  EXPECT_TRUE((*in)->start());
  // Aligned, the wire is searched from the last frame recorded before the output starts: an
  // input thread that a busy machine holds back past the output's first blocks sets `marker`
  // where the wire already carries later samples.
  std::size_t before_output = 0;
  {
    std::lock_guard lock(m);
    before_output = got[0].size();
  }
  EXPECT_TRUE((*out)->start());
  // Enough frames after the output began, or, aligned, after the wire first carried it.
  const std::size_t after = frames + s.latency + std::size_t(s.delay_ms * rate / 1000) + 16 * s.block;
  auto enough = [&] {
    if (marker == SIZE_MAX) return false;
    if (!align) return got[0].size() >= marker + after;
    const auto& wire = got[std::size_t(s.ref_channel)];
    std::size_t first = before_output;
    while (first < wire.size() && wire[first] == 0) ++first;
    return first < wire.size() && wire.size() >= first + frames;
  };
  test_support::eventually(
      [&] {
        std::lock_guard lock(m);
        return enough();
      },
      std::chrono::seconds(60));
  in->reset();
  out->reset();
  EXPECT_NE(marker, SIZE_MAX) << "the output never played";
  if (marker == SIZE_MAX) return {};
  for (auto& c : got) c.erase(c.begin(), c.begin() + std::ptrdiff_t(align ? before_output : marker));
  if (!align) {
    for (auto& c : got) c.resize(std::min(c.size(), frames));
    return got;
  }
  auto& wire = got[std::size_t(s.ref_channel)];
  std::size_t first = 0;
  while (first < wire.size() && wire[first] == 0) ++first;
  EXPECT_LT(first, wire.size()) << "the wire never carried the signal";
  if (first >= wire.size()) return {};
  EXPECT_EQ(wire[first], signal(0)) << first << " " << wire[first + 1] << " " << signal(1) << " "
                                    << wire[first + 2];
  for (auto& c : got) {
    c.erase(c.begin(), c.begin() + std::ptrdiff_t(first));
    EXPECT_GE(c.size(), frames);
    c.resize(frames);
  }
  return got;
}

inline Channels record(const audio::virt::Settings& s, std::function<float(std::int64_t)> signal,
                       std::size_t frames, bool align = true, const std::string& listen = "room",
                       std::uint32_t rate = 48000) {
  audio::virt::VirtualHost host(s);
  return record_on(host, std::move(signal), frames, align, listen, rate);
}

// A repeatable noise that is never exactly 0.
inline float noise(std::int64_t n) {
  std::uint32_t x = std::uint32_t(n) * 2654435761u + 12345u;
  x ^= x >> 15, x *= 2246822519u, x ^= x >> 13;
  return (float(x >> 8) + 0.5f) * 0x1p-24f - 0.5f;
}

}  // namespace room_run
