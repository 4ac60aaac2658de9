#pragma once
// Errors of the audio layer: a kind, with an optional message from the backend.
#include <atomic>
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
};

// The kinds a stream's error callback has met, kept in one atomic word: the callback may
// run on the real-time thread, where it can neither allocate, log nor wait, so it only
// records; the thread that consumes the stream takes them and logs them.
class StreamErrors {
 public:
  // Release, so a taker that sees the kind also sees what the callback stored before it.
  void record(ErrorKind k) noexcept { seen_.fetch_or(bit(k), std::memory_order_release); }

  // The kinds recorded since the last take, in kind order; clears them.
  std::vector<ErrorKind> take() {
    const auto seen = seen_.exchange(0, std::memory_order_acquire);
    std::vector<ErrorKind> out;
    for (auto k : all_error_kinds)
      if (seen & bit(k)) out.push_back(k);
    return out;
  }

 private:
  static constexpr std::uint32_t bit(ErrorKind k) { return std::uint32_t(1) << std::to_underlying(k); }
  std::atomic<std::uint32_t> seen_{0};
};

}  // namespace audio
