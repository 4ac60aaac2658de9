#pragma once
// Errors of the audio layer: a kind, with an optional message from the backend.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace audio {

enum class ErrorKind {
  DeviceBusy,
  RouteChanged,
  DeviceNotAvailable,
  HostNotAvailable,
  InvalidInput,
  PermissionDenied,
  RealtimeRefused,
  ResourceLimit,
  StreamInvalidated,
  UnsupportedConfig,
  UnsupportedOperation,
  Xrun,
  BackendError,
  Other,
};

inline constexpr ErrorKind all_error_kinds[] = {
    ErrorKind::DeviceBusy,           ErrorKind::RouteChanged,
    ErrorKind::DeviceNotAvailable,   ErrorKind::HostNotAvailable,
    ErrorKind::InvalidInput,         ErrorKind::PermissionDenied,
    ErrorKind::RealtimeRefused,      ErrorKind::ResourceLimit,
    ErrorKind::StreamInvalidated,    ErrorKind::UnsupportedConfig,
    ErrorKind::UnsupportedOperation, ErrorKind::Xrun,
    ErrorKind::BackendError,         ErrorKind::Other,
};

// Passing trouble a stream goes on after (route changed, real-time scheduling refused,
// xrun); every other kind means the stream has failed.
constexpr bool is_survivable(ErrorKind k) {
  return k == ErrorKind::RouteChanged || k == ErrorKind::RealtimeRefused || k == ErrorKind::Xrun;
}

// The sentence the user reads for a kind when the error has no message of its own.
std::string_view kind_text(ErrorKind k);

// Short stable word for a kind ("device-busy", "xrun", ...), used in the virtual
// host's settings.
std::string_view kind_word(ErrorKind k);
bool kind_from_word(std::string_view word, ErrorKind& out);

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;  // empty: the kind's text stands for it

  std::string text() const { return message.empty() ? std::string(kind_text(kind)) : message; }
  friend bool operator==(const Error&, const Error&) = default;
};

// The errors a stream's error callback has met: the kinds in one atomic word, and beside each
// kind the layer's message of its latest error, copied into a fixed buffer. The callback may
// run on the real-time thread, where it can neither allocate, log nor wait, so it only
// records; the thread that consumes the stream takes them and logs them.
class StreamErrors {
 public:
  // Bytes of a message kept; a longer one is cut at the start of a character.
  static constexpr std::size_t MESSAGE_BYTES = 160;

  // Never allocates nor waits. A message being written by another callback at the same time
  // is left to that one.
  void record(const Error& e) noexcept;

  // The errors recorded since the last take, in kind order, each with its latest message;
  // clears them.
  std::vector<Error> take();

 private:
  // A sequence lock: odd while the callback writes, so a taker that reads across a write
  // sees the count change and reads again.
  struct Message {
    std::atomic<bool> writing{false};
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint32_t> length{0};
    std::array<std::atomic<char>, MESSAGE_BYTES> bytes{};
  };
  static constexpr std::uint32_t bit(ErrorKind k) { return std::uint32_t(1) << std::to_underlying(k); }
  std::atomic<std::uint32_t> seen_{0};
  std::array<Message, std::size(all_error_kinds)> messages_{};
};

}  // namespace audio
