#pragma once
// The state of one running measurement, owned by its thread: the opened devices, the layers
// and accumulators, the sample history, and the flags and clocks the commands set.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/analyzer/analyzer.hpp"
#include "src/engine/analyzer/commands.hpp"
#include "src/engine/analyzer/delay_search.hpp"
#include "src/engine/analyzer/history.hpp"
#include "src/engine/analyzer/layers.hpp"
#include "src/engine/analyzer/open.hpp"
#include "src/engine/analyzer/params.hpp"
#include "src/engine/analyzer/status.hpp"
#include "src/engine/analyzer/tracker.hpp"
#include "src/engine/analyzer/views.hpp"

namespace engine::analyzer {

// How a run ends, as its final status says it.
struct Final {
  std::string status;
  bool warning = false;
  bool lost = false;  // the engine may start the run again
};

// The status of a sweep too long to analyse, when the shape has one.
std::optional<Final> too_long(const Shape& shape, std::uint32_t fs);

class Run {
 public:
  Run(Params params, Devices devices, LayerSet set, SharedSnapshot& snapshot);

  // Applies one command at once; a final status when it ends the run.
  std::optional<Final> apply(Cmd& command);

  // One pass over the samples captured since the last; a final status when the run ends.
  std::optional<Final> pass();

 private:
  void reset_layers(std::size_t delay);
  void clear_accumulators();
  std::uint64_t drain();
  void take_tap(std::uint64_t input_dropped);
  void count_missing_frames(std::uint64_t holes, bool had_samples);
  void watch_silence();
  void search(Clock::time_point now);
  void track(Clock::time_point now);
  void take_peaks(Clock::time_point now);
  const Status& status(Clock::time_point now);
  void publish(const Status& status, Views* views);

  Params p_;
  Devices dev_;
  SharedSnapshot& snapshot_;
  std::uint32_t fs_;
  std::optional<std::string> setup_;  // output and input rates differ
  LayerSet set_;
  std::uint64_t plans_seen_ = 0;  // the shared FFT plans the layers last looked at
  History history_;
  std::vector<float> mic_, ref_;  // this pass's samples
  bool accumulate_;
  DelaySearch search_;
  float cycles_;
  bool cycles_changed_ = false;
  wire::Signal signal_;
  Clock::time_point accumulating_since_;
  Tracker tracker_;
  Clock::time_point last_search_, last_track_;  // the delay search's and the tracker's last runs
  std::optional<TimedNote> note_;
  std::optional<TimedNote> clip_;  // the newest clipping, by the side that clipped
  bool link_missing_ = false;
  std::uint64_t missing_total_ = 0;
  std::uint64_t zero_run_ = 0;  // microphone samples in a row that were exactly 0
  float coherence_ = 0;         // of the last view build
  // The last status and what it was chosen from: most passes repeat it, and formatting its
  // text anew every 20 ms is much of a quiet pass.
  std::optional<std::pair<StatusFacts, Status>> last_status_;
};

}  // namespace engine::analyzer
