#pragma once
// Audio devices as the engine lists them to clients, grouped by where they live: the audio
// layer's own host ("ALSA", or "Virtual" for the virtual host) and the network link ("Brisel").
// A client stores a group's label and a device's id as the settings' `host` and `device`.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/kvn/kvn.hpp"

namespace engine::wire {

struct AudioDevice {
  std::string id;              // unique within its group; what a client stores to name the device
  std::string name;            // shown to the user
  std::uint16_t channels = 0;  // for the list's direction
  std::vector<std::pair<std::uint32_t, std::uint16_t>> by_rate;  // (rate Hz, channels), rising rate

  friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

inline auto kvn_record(kvn::tag<AudioDevice>) {
  return kvn::record("AudioDevice", kvn::field("id", &AudioDevice::id),
                     kvn::field("name", &AudioDevice::name), kvn::field("channels", &AudioDevice::channels),
                     kvn::field("by_rate", &AudioDevice::by_rate));
}

// (group label, devices), written as a 2-tuple.
using DeviceGroup = std::pair<std::string, std::vector<AudioDevice>>;
// One direction's list: the local host's group when it has devices, then the link's group.
using DeviceGroups = std::vector<DeviceGroup>;

// Label of the network link's group; a settings `host` equal to it names the link.
inline constexpr std::string_view LINK_GROUP = "Brisel";

// The list for one direction: the group `host` with the local devices in the audio layer's
// order, left out when there are none, then the link's group, always present, its devices
// sorted by name and then id, byte by byte.
DeviceGroups device_groups(std::string_view host, std::vector<AudioDevice> local,
                           std::vector<AudioDevice> link);

}  // namespace engine::wire
