#include "audio/error.hpp"

#include <array>
#include <utility>

namespace audio {
namespace {

struct KindInfo {
  std::string_view word;
  std::string_view text;
};

constexpr std::array<KindInfo, 14> kinds{{
    {"device-busy",
     "The requested device is temporarily busy. Another application or stream may be using it."},
    {"route-changed",
     "The audio route changed. The stream was automatically rerouted to a different device."},
    {"device-not-available", "The requested audio device is not available. It may have been disconnected."},
    {"host-not-available",
     "The requested audio host is not available. The subsystem or daemon may not be installed or running."},
    {"invalid-input", "Invalid input or argument."},
    {"permission-denied", "Permission denied. Grant the required access and retry."},
    {"realtime-refused",
     "Real-time scheduling was refused for the audio thread. Audio may be subject to increased latency or "
     "glitches under load."},
    {"resource-limit", "An OS resource limit was reached. Freeing resources and retrying may succeed."},
    {"stream-invalidated", "The stream configuration is no longer valid and must be rebuilt."},
    {"unsupported-config", "The requested stream configuration is not supported by the device."},
    {"unsupported-operation", "The requested operation is not supported."},
    {"xrun", "A buffer underrun or overrun occurred."},
    {"backend-error", "The audio backend returned an unclassified error."},
    {"other", "An error occurred."},
}};

}  // namespace

std::string_view kind_text(ErrorKind k) { return kinds[std::to_underlying(k)].text; }
std::string_view kind_word(ErrorKind k) { return kinds[std::to_underlying(k)].word; }

bool kind_from_word(std::string_view word, ErrorKind& out) {
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i].word == word) {
      out = ErrorKind(i);
      return true;
    }
  return false;
}

}  // namespace audio
