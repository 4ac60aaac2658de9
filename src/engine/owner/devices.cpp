/*
 * Gathers the audio host's devices and the link's peers into input and output lists and puts them
 * on the engine's request queue. Two triggers lead there: the link listener's callback sends
 * directly, while the host watcher's callback only counts an event and wakes the thread, which
 * does the listing. Both lists are rebuilt in full for each send, so a repeated trigger does no
 * harm beyond the work. The thread ends on a stop request or once a send fails.
 */
#include "src/engine/owner/devices.hpp"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "audio/host.hpp"
#include "src/engine/capture/device.hpp"
#include "src/engine/link/peers.hpp"
#include "src/logging/logging.hpp"

namespace engine::owner {

namespace {
const logging::Module log{"engine::owner"};
}

wire::DeviceGroups lists(bool outputs) {
  const audio::Direction direction = outputs ? audio::Direction::Output : audio::Direction::Input;
  auto host = audio::host();
  std::vector<wire::AudioDevice> local;
  if (auto devices = host->devices()) {
    for (const auto& device : *devices) {
      if (!device->supports(direction)) continue;
      if (auto entry = capture::list_devices(*host, *device, !outputs)) local.push_back(std::move(*entry));
    }
  }
  return wire::device_groups(host->name(), std::move(local), link::devices(outputs));
}

bool send_lists(const Requests::Sender& requests) {
  auto inputs = lists(false);
  auto outputs = lists(true);
  return requests.send(req::Devices{std::move(inputs), std::move(outputs)});
}

DeviceWatching::DeviceWatching(Requests::Sender requests) : requests_(std::move(requests)) {
  try {
    listener_ = std::make_unique<link::Listener>([r = requests_] { send_lists(r); });
  } catch (const std::exception& e) {
    log.warn("Brask Link: the beacon listener didn't start", {{"e", e.what()}});
  }
  // The engine cannot keep its lists current without this thread: its failure is fatal.
  try {
    // Started last, when the members watch() uses exist. thread_ is also declared last, so it is
    // destroyed, and thereby joined, before them.
    thread_ = std::jthread([this](std::stop_token stop) { watch(std::move(stop)); });
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("failed to spawn thread: ") + e.what());
  }
}

DeviceWatching::~DeviceWatching() {
  thread_.request_stop();
  changed_.notify_all();
}

void DeviceWatching::watch(std::stop_token stop) {
  try {
    auto watcher =
        audio_watcher::watcher::AudioDeviceWatcher::start([this](audio_watcher::event::AudioDeviceEvent) {
          {
            std::lock_guard lock(lock_);
            ++events_;
          }
          changed_.notify_all();
        });
    // The watcher is already running here, so a device that changes while these first lists are
    // built is counted and not missed.
    if (!send_lists(requests_)) return;
    for (;;) {
      {
        std::unique_lock lock(lock_);
        // One event is taken per turn: three arriving during a send cause three more sends. The
        // wait returns false only when a stop is requested and no event is left.
        if (!changed_.wait(lock, stop, [&] { return events_ > 0; })) return;
        --events_;
      }
      if (!send_lists(requests_)) return;
    }
  } catch (...) {
    log.error(fmt::format("device watching ended: {}", logging::exception_text(std::current_exception())));
  }
}

}  // namespace engine::owner
