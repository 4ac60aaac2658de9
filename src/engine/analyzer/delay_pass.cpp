// The delay steps of a pass: the user's search, the tracker that follows the lock, and the
// clipping seen by the input.
#include <fmt/format.h>

#include "src/engine/analyzer/run.hpp"
#include "src/engine/capture/shared.hpp"
#include "src/logging/logging.hpp"

namespace engine::analyzer {
namespace {

const logging::Module log{"engine::analyzer"};

constexpr auto SEARCH_EVERY = std::chrono::seconds(1);
constexpr auto TRACK_EVERY = std::chrono::seconds(2);
constexpr float CLIP_LEVEL = 0.999f;

// Keeps the sign: 48 samples at 48000 Hz give 1 ms, and -48 give -1 ms.
double ms_of(double samples, std::uint32_t fs) { return samples / fs * 1000.0; }

}  // namespace

void Run::search(Clock::time_point now) {
  // The window must be full before a search is worth running. The time is noted before the result
  // is known, so a search that finds nothing also waits out the interval.
  if (!history_.full() || now - last_search_ <= SEARCH_EVERY) return;
  last_search_ = now;
  const auto result = tf::find_delay(history_.mic(), history_.ref(), static_cast<float>(fs_));
  // offer returns true only for a result that holds a value, which is why the log line can read it
  // unchecked.
  if (search_.offer(result))
    log.info("delay found", {{"lag", result->samples}, {"quality", result->quality}});
}

void Run::track(Clock::time_point now) {
  // A delay of 0 on the first layer counts as no lock, so there is nothing to follow.
  if (set_.layers.front().delay == 0 || !history_.full() || now - last_track_ <= TRACK_EVERY) return;
  last_track_ = now;
  const auto result = tf::find_delay(history_.mic(), history_.ref(), static_cast<float>(fs_));
  // The tracker hears of every result, including an empty one. Without an action nothing is
  // changed or logged.
  const auto action = tracker_.observe(result, set_.layers.front().delay);
  if (!action) return;
  if (const auto* drift = std::get_if<action::Drift>(&*action)) {
    // Drift leaves the layers and their delay alone and only hands the median to the accumulators
    // as their shift.
    for (auto& acc : set_.accumulators) acc.shift = drift->median;
  } else if (const auto* follow = std::get_if<action::Follow>(&*action)) {
    // The sums stay: accumulation goes on across the jump.
    reset_layers(follow->delay);
    // The old shift was measured against the delay just replaced, so it must not be carried over
    // to the new one.
    for (auto& acc : set_.accumulators) acc.shift = 0;
    log.info("lock followed a buffer jump",
             {{"step", follow->step}, {"delay", follow->delay}, {"quality", result->quality}});
    // The sign is always printed: a step of -96 samples at 48000 Hz reads as -2.0 ms.
    note_ = TimedNote{
        fmt::format("Lock moved {:+.1f} ms, followed", ms_of(static_cast<double>(follow->step), fs_)), now};
  }
  const double offset = static_cast<double>(result->samples) - static_cast<double>(set_.layers.front().delay);
  log.info("drift estimate", {{"offset_ms", ms_of(offset, fs_)},
                              {"quality", result->quality},
                              {"action", action_text(*action)},
                              {"clock_ppm", tracker_.clock_ppm()}});
}

void Run::take_peaks(Clock::time_point now) {
  const float mic = capture::take_peak(dev_.input->mic_peak);
  const float ref = capture::take_peak(dev_.input->ref_peak);
  // There is room for one note, so the reference wins when both inputs clip. Without clipping the
  // earlier note stays, with its earlier time.
  if (ref >= CLIP_LEVEL)
    clip_ = TimedNote{"Reference clipping", now};
  else if (mic >= CLIP_LEVEL)
    clip_ = TimedNote{"Microphone clipping", now};
}

}  // namespace engine::analyzer
