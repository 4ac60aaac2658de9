#pragma once
// The audio device layer: one host at a time, its devices, and streams with a
// real-time data callback and an error callback.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/config.hpp"
#include "audio/error.hpp"

namespace audio {

// Data callbacks run on the stream's real-time thread with interleaved samples of
// the stream's format; `samples` counts samples, not frames or bytes. They must
// neither block nor allocate. The error callback may run on the same thread.
using InputCallback = std::function<void(const std::byte* data, std::size_t samples)>;
using OutputCallback = std::function<void(std::byte* data, std::size_t samples)>;
using ErrorCallback = std::function<void(const Error&)>;

// A built stream. Dropping it stops it and releases the device.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual std::expected<void, Error> start() = 0;
};
using StreamPtr = std::unique_ptr<Stream>;

struct Description {
  std::string name;
  std::optional<std::string> detail;
};

class Device {
 public:
  virtual ~Device() = default;
  // The host's unique identifier of the device; none when it cannot be read.
  virtual std::optional<std::string> uid() const = 0;
  virtual std::expected<Description, Error> description() const = 0;
  virtual bool supports(Direction d) const = 0;
  virtual std::expected<std::vector<ConfigRange>, Error> supported_configs(Direction d) const = 0;
  virtual std::expected<StreamConfig, Error> default_config(Direction d) const = 0;
  virtual std::expected<StreamPtr, Error> build_input(const StreamConfig& c, InputCallback data,
                                                      ErrorCallback error) = 0;
  virtual std::expected<StreamPtr, Error> build_output(const StreamConfig& c, OutputCallback data,
                                                       ErrorCallback error) = 0;
};
using DevicePtr = std::shared_ptr<Device>;

class Host {
 public:
  virtual ~Host() = default;
  // "ALSA" or "Virtual": the device-group label and the prefix of device ids.
  virtual std::string_view name() const = 0;
  virtual std::expected<std::vector<DevicePtr>, Error> devices() = 0;
  // The system's default device for a direction, by uid; none when there is none.
  virtual std::optional<std::string> default_uid(Direction d) = 0;
};
using HostPtr = std::shared_ptr<Host>;

// The process's host: the one given to use_host, else the one KORVANE_AUDIO_HOST
// names ("virtual" or "alsa", any case; ALSA when unset or unknown), made on first use.
// Virtual settings that cannot be read give the default room, with a warning.
HostPtr host();
// Makes h the process's host; gives the one it replaces (none when none was made yet).
HostPtr use_host(HostPtr h);

// A fresh host by name ("alsa" or "virtual", any case).
std::expected<HostPtr, Error> make_host(std::string_view name);

}  // namespace audio
