#pragma once
// The virtual host: a duplex device whose inputs hear its output through a
// simulated room, an input-only microphone in the same room, paced by the real
// clock (or faster), with scripted device changes and injectable faults.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/host.hpp"
#include "audio/virtual/settings.hpp"

namespace audio::virt {

struct DeviceSpec {
  std::string uid;
  std::string name;
  std::optional<std::string> detail;
  std::uint16_t in_channels = 0;
  std::uint16_t out_channels = 0;
  int ref_channel = -1;  // input channel wired straight to the room's output
};

// The operations a one-shot fault can be armed for.
enum class Operation { Enumerate, Configs, Build, Start };

struct Core;
struct Event;
class ScriptRunner;

class VirtualHost final : public Host {
 public:
  explicit VirtualHost(Settings s);
  ~VirtualHost() override;

  std::string_view name() const override { return "Virtual"; }
  std::expected<std::vector<DevicePtr>, Error> devices() override;
  std::optional<std::string> default_uid(Direction d) override;

  const Settings& settings() const;
  // Input blocks that heard silence because the output, held back longer than the input
  // waits for it, had not played them yet: what a starved output thread costs.
  std::uint64_t unplayed_blocks() const;

  // Scripted changes, also reachable through the `events` setting.
  void add_device(DeviceSpec spec);
  // Streams of a removed device fail with "device not available" and stop.
  bool remove_device(std::string_view uid);
  void set_default(Direction d, std::optional<std::string> uid);
  // The next call of that operation fails with the kind.
  void fail_next(Operation op, ErrorKind kind);
  // Every running stream of the device reports the error at its next block; kinds
  // a real stream survives (route changed, real-time refused, xrun) let it go on.
  void inject(std::string_view uid, ErrorKind kind);
  // The device's input streams jump `frames` on the room's clock (positive: on to later
  // sound), as a buffer slip between input and output would.
  void shift(std::string_view uid, std::int64_t frames);

 private:
  void run(const Event& e);

  std::shared_ptr<Core> core_;
  std::unique_ptr<ScriptRunner> script_;  // last: stopped before the rest goes
};

// The two devices a fresh host has.
DeviceSpec room_device(const Settings& s);
DeviceSpec mic_device();

}  // namespace audio::virt
