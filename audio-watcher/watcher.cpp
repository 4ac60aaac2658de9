/*
 * Polls an audio host on a thread of its own and hands the differences between successive
 * snapshots to the sink. The snapshots are locals of the loop, so they need no lock.
 */
#include "audio-watcher/watcher.hpp"

#include "audio-watcher/common.hpp"
#include "audio/thread.hpp"

namespace audio_watcher::watcher {
namespace {

void poll(std::stop_token stop, audio::Host& host, const Sink& sink, std::chrono::milliseconds interval) {
  audio::name_thread("device-watcher");
  auto previous = common::build_snapshot(host);
  // The deadline is taken after the previous pass has finished, so the time between polls is the
  // interval plus the work.
  while (audio::sleep_until(stop, std::chrono::steady_clock::now() + interval)) {
    auto current = common::build_snapshot(host);
    // Must run before the comparison, or a failed list would be reported as the removal of its
    // devices.
    common::carry_over(current.failed_outputs, previous.outputs, previous.default_output, current.outputs,
                       current.default_output);
    common::carry_over(current.failed_inputs, previous.inputs, previous.default_input, current.inputs,
                       current.default_input);
    for (auto& e : common::changes(host, previous, current)) sink(std::move(e));
    previous = std::move(current);
  }
}

}  // namespace

AudioDeviceWatcher::AudioDeviceWatcher(Sink sink, audio::HostPtr host, std::chrono::milliseconds interval)
    : thread_([host = std::move(host), sink = std::move(sink), interval](std::stop_token stop) {
        poll(stop, *host, sink, interval);
      }) {}

std::unique_ptr<AudioDeviceWatcher> AudioDeviceWatcher::start(Sink sink, audio::HostPtr host,
                                                              std::chrono::milliseconds interval) {
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<AudioDeviceWatcher>(
      new AudioDeviceWatcher(std::move(sink), std::move(host), interval));
}

}  // namespace audio_watcher::watcher
