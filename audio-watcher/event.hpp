#pragma once
// What the device watcher reports: one event per device or default change.
#include <optional>
#include <string>
#include <variant>

namespace audio_watcher::event {

// The watcher's own device record: id is "<host>:<uid>".
struct AudioDevice {
  std::string id;
  std::string name;
  std::optional<std::string> detail;
  bool operator==(const AudioDevice&) const = default;
};

struct Added {
  AudioDevice device;
  bool operator==(const Added&) const = default;
};
struct Removed {
  AudioDevice device;
  bool operator==(const Removed&) const = default;
};
// The new default; a device with empty id and name when there is none any more.
struct DefaultInputChanged {
  AudioDevice device;
  bool operator==(const DefaultInputChanged&) const = default;
};
struct DefaultOutputChanged {
  AudioDevice device;
  bool operator==(const DefaultOutputChanged&) const = default;
};

using AudioDeviceEvent = std::variant<Added, Removed, DefaultInputChanged, DefaultOutputChanged>;

}  // namespace audio_watcher::event
