#pragma once
// Scripted changes of the virtual host, timed in device seconds from its start:
// "2:add:usb:2:2;4:remove:usb;5:error:room:xrun;6:default-output:usb;7:fail:start:device-busy;
// 8:shift:room:-240".
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/config.hpp"
#include "audio/error.hpp"

namespace audio::virt {

struct Event {
  enum class Verb { Add, Remove, Error, Fail, DefaultInput, DefaultOutput, Shift };
  double at = 0;  // device seconds
  Verb verb = Verb::Add;
  std::string uid;  // Add, Remove, Error, Shift; default device (empty: none)
  std::uint16_t in_channels = 0, out_channels = 0;
  ErrorKind kind = ErrorKind::Other;
  int operation = 0;        // Fail: an Operation
  std::int64_t frames = 0;  // Shift
};

std::expected<std::vector<Event>, std::string> parse_events(std::string_view text);

// Runs events in order on a thread of its own, each when the device clock reaches it: the
// clock started at `epoch` (monotonic nanoseconds) and runs `speed` times faster than real
// time. Dropping it stops the thread, also in the middle of a wait, and joins it.
class ScriptRunner {
 public:
  ScriptRunner(std::vector<Event> events, std::int64_t epoch, double speed,
               std::function<void(const Event&)> run);

 private:
  std::jthread thread_;
};

}  // namespace audio::virt
