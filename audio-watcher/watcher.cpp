#include "audio-watcher/watcher.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio-watcher/common.hpp"
#include "audio/thread.hpp"

namespace audio_watcher::watcher {

struct AudioDeviceWatcher::State {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;
};

namespace {

void poll(AudioDeviceWatcher::State& state, audio::Host& host, const Sink& sink,
          std::chrono::milliseconds interval) {
  audio::name_thread("device-watcher");
  auto previous = common::build_snapshot(host);
  for (;;) {
    {
      std::unique_lock lock(state.m);
      if (state.cv.wait_for(lock, interval, [&] { return state.stop; })) return;
    }
    auto current = common::build_snapshot(host);
    common::carry_over(current.failed_outputs, previous.outputs, previous.default_output, current.outputs,
                       current.default_output);
    common::carry_over(current.failed_inputs, previous.inputs, previous.default_input, current.inputs,
                       current.default_input);
    for (auto& e : common::changes(host, previous, current)) sink(std::move(e));
    previous = std::move(current);
  }
}

}  // namespace

AudioDeviceWatcher::AudioDeviceWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<AudioDeviceWatcher> AudioDeviceWatcher::start(Sink sink, audio::HostPtr host,
                                                              std::chrono::milliseconds interval) {
  auto state = std::make_shared<State>();
  state->thread = std::thread([state = state.get(), host = std::move(host), sink = std::move(sink),
                               interval] { poll(*state, *host, sink, interval); });
  return std::unique_ptr<AudioDeviceWatcher>(new AudioDeviceWatcher(std::move(state)));
}

AudioDeviceWatcher::~AudioDeviceWatcher() {
  {
    std::lock_guard lock(state_->m);
    state_->stop = true;
  }
  state_->cv.notify_all();
  state_->thread.join();
}

}  // namespace audio_watcher::watcher
