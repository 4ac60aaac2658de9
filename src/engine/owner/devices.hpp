#pragma once
// Keeping every client's device lists current: the device-watcher thread turns each change of
// the audio host's devices, and the beacon listener each change of the link peers, into fresh
// lists on the request queue.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "audio-watcher/watcher.hpp"
#include "src/engine/link/listener.hpp"
#include "src/engine/owner/req.hpp"
#include "src/engine/wire/audio_device.hpp"

namespace engine::owner {

// One direction's lists: the audio host's group when it has devices, then the link's group.
wire::DeviceGroups lists(bool outputs);

// Both lists, sent as one request; false when the engine thread is gone.
bool send_lists(const Requests::Sender& requests);

class DeviceWatching {
 public:
  explicit DeviceWatching(Requests::Sender requests);
  ~DeviceWatching();
  DeviceWatching(const DeviceWatching&) = delete;
  DeviceWatching& operator=(const DeviceWatching&) = delete;

 private:
  void watch(std::stop_token stop);

  Requests::Sender requests_;
  std::mutex lock_;
  std::condition_variable_any changed_;
  std::size_t events_ = 0;
  std::unique_ptr<link::Listener> listener_;
  std::jthread thread_;
};

}  // namespace engine::owner
