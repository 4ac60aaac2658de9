#pragma once
// Errors of the audio layer: a kind, with an optional message from the backend.
#include <string>
#include <string_view>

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

}  // namespace audio
