#pragma once
// One sound-level meter view, written by the meter thread and sent inside the frames message.
// The default view has every list empty, every number 0, the text empty and every flag false.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::wire {

struct MeterSnapshot {
  std::vector<tf::Point> spectrum;       // time-weighted spectrum on the grid
  std::vector<tf::Point> spectrum_peak;  // peak-hold spectrum on the grid
  std::array<float, 3> spl_db{};         // Z, A, C levels in dB
  std::array<float, 2> leq_db{};         // short and long A-weighted Leq in dB
  std::uint32_t leq_secs = 0;            // seconds of history behind the Leq values
  std::array<float, 5> max_db{};         // maxima of Z, A, C, short Leq, long Leq; -inf unreached
  float mic_db = 0;                      // dBFS of the latest step
  std::uint64_t frames = 0;              // steps since the meter started
  bool clipping = false;
  std::string status;
  bool warning = false;
  bool running = false;
  bool lost = false;
  std::uint32_t sample_rate = 0;
  float hop_secs = 0;  // seconds between two steps

  friend bool operator==(const MeterSnapshot&, const MeterSnapshot&) = default;
};

inline auto kvn_record(kvn::tag<MeterSnapshot>) {
  return kvn::record(
      "MeterSnapshot", kvn::field("spectrum", &MeterSnapshot::spectrum),
      kvn::field("spectrum_peak", &MeterSnapshot::spectrum_peak),
      kvn::field("spl_db", &MeterSnapshot::spl_db), kvn::field("leq_db", &MeterSnapshot::leq_db),
      kvn::field("leq_secs", &MeterSnapshot::leq_secs), kvn::field("max_db", &MeterSnapshot::max_db),
      kvn::field("mic_db", &MeterSnapshot::mic_db), kvn::field("frames", &MeterSnapshot::frames),
      kvn::field("clipping", &MeterSnapshot::clipping), kvn::field("status", &MeterSnapshot::status),
      kvn::field("warning", &MeterSnapshot::warning), kvn::field("running", &MeterSnapshot::running),
      kvn::field("lost", &MeterSnapshot::lost), kvn::field("sample_rate", &MeterSnapshot::sample_rate),
      kvn::field("hop_secs", &MeterSnapshot::hop_secs));
}

}  // namespace engine::wire
