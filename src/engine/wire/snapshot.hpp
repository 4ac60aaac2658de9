#pragma once
// One live transfer-function view, written by the analyser thread and sent to every client
// inside the frames message. A default view (lists empty, numbers 0, texts empty, flags false,
// no found delay) is what a reader obtains when the analyser's slot cannot be read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::trace {
struct Trace;
}

namespace engine::wire {

struct Snapshot {
  std::vector<tf::Point> points;       // current transfer function on the grid
  std::vector<tf::Point> accumulated;  // accumulated transfer function on the grid
  bool accumulating = false;
  std::array<float, 10> fill{};  // confidence per octave band, 31.25 Hz ... 16 kHz
  std::vector<float> ir;         // impulse-response view: 600 levels in dB, -60 ... 0
  float ir_ms = 0;               // end of the view's span: 40, 80, 160 or 320 ms
  std::vector<tf::Arrival> arrivals;
  std::vector<tf::Point> spectrum;                        // microphone spectrum on the grid
  std::vector<std::pair<std::uint8_t, float>> harmonics;  // (order, dB re fundamental)
  std::uint64_t frame = 0;                                // samples per frame of the first layer
  std::uint32_t sample_rate = 0;                          // Hz; 0 until the input is open
  std::uint64_t delay_samples = 0;
  float gate = 0;  // coherence threshold of the run
  std::optional<std::uint64_t> found_delay;
  float found_quality = 0;   // peak / RMS of the search's latest result
  std::uint64_t frames = 0;  // frames averaged in the first layer
  float mic_db = 0;          // dBFS of the latest block
  float ref_db = 0;
  std::string status;
  std::string subject;  // empty live; the trace's name for a stored trace
  bool warning = false;
  bool running = false;
  bool lost = false;

  // The view of a stored or computed trace (library engine_wire_traces).
  static Snapshot of_trace(const trace::Trace& trace);

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Every field is required except found_delay, which reads as absent when missing.
inline auto kvn_record(kvn::tag<Snapshot>) {
  return kvn::record("Snapshot", kvn::field("points", &Snapshot::points),
                     kvn::field("accumulated", &Snapshot::accumulated),
                     kvn::field("accumulating", &Snapshot::accumulating), kvn::field("fill", &Snapshot::fill),
                     kvn::field("ir", &Snapshot::ir), kvn::field("ir_ms", &Snapshot::ir_ms),
                     kvn::field("arrivals", &Snapshot::arrivals), kvn::field("spectrum", &Snapshot::spectrum),
                     kvn::field("harmonics", &Snapshot::harmonics), kvn::field("frame", &Snapshot::frame),
                     kvn::field("sample_rate", &Snapshot::sample_rate),
                     kvn::field("delay_samples", &Snapshot::delay_samples),
                     kvn::field("gate", &Snapshot::gate), kvn::field("found_delay", &Snapshot::found_delay),
                     kvn::field("found_quality", &Snapshot::found_quality),
                     kvn::field("frames", &Snapshot::frames), kvn::field("mic_db", &Snapshot::mic_db),
                     kvn::field("ref_db", &Snapshot::ref_db), kvn::field("status", &Snapshot::status),
                     kvn::field("subject", &Snapshot::subject), kvn::field("warning", &Snapshot::warning),
                     kvn::field("running", &Snapshot::running), kvn::field("lost", &Snapshot::lost));
}

}  // namespace engine::wire
