/*
 * Chooses the process's audio host by name and keeps it in one slot behind a mutex. The slot is
 * filled on first use from the environment, or swapped by use_host(). Callers get shared pointers,
 * so a host still in use outlives its replacement.
 */
#include "audio/host.hpp"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "audio/alsa/host.hpp"
#include "audio/virtual/host.hpp"
#include "src/logging/logging.hpp"

namespace audio {
namespace {

const logging::Module log{"audio"};

std::mutex host_mutex;
HostPtr current;

std::string lower(std::string_view s) {
  std::string out;
  // The cast matters: std::tolower is undefined for a negative char.
  for (char c : s) out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::expected<HostPtr, Error> make_host(std::string_view name) {
  auto n = lower(name);
  if (n == "alsa") return alsa::make_host();
  if (n == "virtual") {
    auto settings = virt::settings_from_env();
    if (!settings) return std::unexpected(Error{ErrorKind::HostNotAvailable, settings.error()});
    return std::make_shared<virt::VirtualHost>(std::move(*settings));
  }
  return std::unexpected(Error{ErrorKind::HostNotAvailable, "no audio host \"" + std::string(name) + "\""});
}

HostPtr host() {
  // Held while the host is made, so two threads asking first get the same one.
  std::lock_guard lock(host_mutex);
  if (current) return current;
  const char* env = std::getenv("KORVANE_AUDIO_HOST");
  // A variable that is set but empty counts as unset.
  std::string wanted = env && *env ? env : "alsa";
  auto made = make_host(wanted);
  if (!made && lower(wanted) == "virtual") {
    // Asked for the room: a setting it cannot read leaves that setting at its default.
    log.warn("virtual audio settings not used", {{"err", made.error().text()}});
    // For this name make_host fails only over its settings, so a default room can still be built.
    made = std::make_shared<virt::VirtualHost>(virt::Settings{});
  } else if (!made) {
    log.warn("audio host not available, using ALSA", {{"host", wanted}, {"err", made.error().text()}});
    made = alsa::make_host();
  }
  current = *made;
  return current;
}

HostPtr use_host(HostPtr h) {
  std::lock_guard lock(host_mutex);
  return std::exchange(current, std::move(h));
}

}  // namespace audio
