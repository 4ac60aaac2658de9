#pragma once
// One poll of the host's devices and defaults, and what changed between two polls.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio-watcher/event.hpp"
#include "audio/host.hpp"

namespace audio_watcher::common {

using event::AudioDevice;
using Devices = std::map<std::string, AudioDevice>;                  // by id
using Defaults = std::map<std::string, std::optional<std::string>>;  // host name → default id

struct FailedHost {
  std::string prefix;  // of the ids of its devices
  std::string name;
  bool operator==(const FailedHost&) const = default;
};

struct Snapshot {
  std::vector<FailedHost> failed_outputs;
  std::vector<FailedHost> failed_inputs;
  Devices outputs;
  Devices inputs;
  Defaults default_input;
  Defaults default_output;
};

Snapshot build_snapshot(audio::Host& host);

// Puts what the previous poll had for every failed host into this poll's maps, so a
// list that cannot be read changes nothing.
void carry_over(const std::vector<FailedHost>& failed, const Devices& previous,
                const Defaults& previous_defaults, Devices& devices, Defaults& defaults);

// The device of that id in `devices`, else found through the host, else a device
// named by its id.
AudioDevice resolve_device_by_id(audio::Host& host, const std::string& id, const Devices& devices);

// None when the device has no identifier.
std::optional<AudioDevice> audio_device_from_layer(std::string_view host_name, const audio::Device& device);

// The events from one poll to the next, in the order they are sent.
std::vector<event::AudioDeviceEvent> changes(audio::Host& host, const Snapshot& previous,
                                             const Snapshot& current);

}  // namespace audio_watcher::common
