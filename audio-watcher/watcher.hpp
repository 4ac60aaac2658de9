#pragma once
// The device watcher: a thread that polls the host every 2 s and reports what changed.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "audio-watcher/event.hpp"
#include "audio/host.hpp"

namespace audio_watcher::watcher {

// Where events go; it must not block for long. A receiver that is gone just drops them.
using Sink = std::function<void(event::AudioDeviceEvent)>;

class AudioDeviceWatcher {
 public:
  // Takes the baseline poll on the new thread, then polls every `interval`.
  static std::unique_ptr<AudioDeviceWatcher> start(
      Sink sink, audio::HostPtr host = audio::host(),
      std::chrono::milliseconds interval = std::chrono::seconds(2));

 private:
  AudioDeviceWatcher(Sink sink, audio::HostPtr host, std::chrono::milliseconds interval);
  std::jthread thread_;  // dropping it stops the thread and waits for it: at most the poll it is in
};

}  // namespace audio_watcher::watcher
