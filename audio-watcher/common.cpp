/*
 * Turns a host's device lists into maps keyed by id and compares two sets of them to produce
 * events. A caller builds a snapshot, lets carry_over fill in what failed hosts had before, and
 * only then asks for the changes. Ids are the host name, a colon and the device's uid; prefix
 * matching and lookup both rest on that shape.
 */
#include "audio-watcher/common.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace audio_watcher::common {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One direction of a snapshot.
void read_direction(audio::Host& host, audio::Direction d, std::vector<FailedHost>& failed, Devices& devices,
                    Defaults& defaults) {
  const std::string name(host.name());
  auto list = host.devices();
  if (!list) {
    // The host name is both the id prefix and the key of its default, which is how carry_over
    // finds the old entries of this host.
    failed.push_back({name, name});
    return;
  }
  for (const auto& dev : *list)
    if (dev->supports(d))
      if (auto a = audio_device_from_layer(name, *dev)) devices.emplace(a->id, std::move(*a));
  // A host without a default still gets an entry, holding none; default_of treats that the same as
  // a missing entry.
  auto uid = host.default_uid(d);
  defaults[name] = uid ? std::optional(name + ":" + *uid) : std::nullopt;
}

std::optional<std::string> default_of(const Defaults& defaults, const std::string& host) {
  auto it = defaults.find(host);
  return it == defaults.end() ? std::nullopt : it->second;
}

template <class Event>
void default_changes(audio::Host& host, const Defaults& before, const Defaults& now, const Devices& devices,
                     std::vector<event::AudioDeviceEvent>& out) {
  // The union of both maps, so a host present in only one poll is compared too, and once.
  std::set<std::string> hosts;
  for (auto& [h, _] : before) hosts.insert(h);
  for (auto& [h, _] : now) hosts.insert(h);
  for (const auto& h : hosts) {
    auto was = default_of(before, h), is = default_of(now, h);
    if (was == is) continue;
    out.push_back(Event{is ? resolve_device_by_id(host, *is, devices) : AudioDevice{}});
  }
}

}  // namespace

std::optional<AudioDevice> audio_device_from_layer(std::string_view host_name, const audio::Device& device) {
  auto uid = device.uid();
  if (!uid) return std::nullopt;
  AudioDevice a{std::string(host_name) + ":" + *uid, {}, std::nullopt};
  if (auto d = device.description())
    a.name = d->name, a.detail = d->detail;
  else
    a.name = a.id;
  return a;
}

Snapshot build_snapshot(audio::Host& host) {
  Snapshot s;
  read_direction(host, audio::Direction::Output, s.failed_outputs, s.outputs, s.default_output);
  read_direction(host, audio::Direction::Input, s.failed_inputs, s.inputs, s.default_input);
  return s;
}

void carry_over(const std::vector<FailedHost>& failed, const Devices& previous,
                const Defaults& previous_defaults, Devices& devices, Defaults& defaults) {
  for (const auto& f : failed) {
    // emplace leaves an id that this poll did read as it is.
    for (const auto& [id, dev] : previous)
      if (id.starts_with(f.prefix)) devices.emplace(id, dev);
    if (auto it = previous_defaults.find(f.name); it != previous_defaults.end())
      defaults[f.name] = it->second;
  }
}

AudioDevice resolve_device_by_id(audio::Host& host, const std::string& id, const Devices& devices) {
  if (auto it = devices.find(id); it != devices.end()) return it->second;
  // Cuts at the first colon because a uid may contain colons itself: "ALSA:hw:0" splits into
  // "ALSA" and "hw:0".
  auto colon = id.find(':');
  if (colon != std::string::npos && same_ignoring_case(std::string_view(id).substr(0, colon), host.name())) {
    if (auto list = host.devices()) {
      for (const auto& dev : *list)
        if (dev->uid() == id.substr(colon + 1))
          if (auto a = audio_device_from_layer(host.name(), *dev)) return *a;
    }
  }
  return AudioDevice{id, id, std::nullopt};
}

std::vector<event::AudioDeviceEvent> changes(audio::Host& host, const Snapshot& previous,
                                             const Snapshot& current) {
  std::vector<event::AudioDeviceEvent> out;
  for (const auto& [id, dev] : current.outputs)
    if (!previous.outputs.contains(id)) out.push_back(event::Added{dev});
  // A device that is also a current output is skipped here, so one that arrives with both
  // directions gives a single Added. The removal loops do the same with the previous outputs.
  for (const auto& [id, dev] : current.inputs)
    if (!previous.inputs.contains(id) && !current.outputs.contains(id)) out.push_back(event::Added{dev});
  for (const auto& [id, dev] : previous.outputs)
    if (!current.outputs.contains(id)) out.push_back(event::Removed{dev});
  for (const auto& [id, dev] : previous.inputs)
    if (!current.inputs.contains(id) && !previous.outputs.contains(id)) out.push_back(event::Removed{dev});
  default_changes<event::DefaultOutputChanged>(host, previous.default_output, current.default_output,
                                               current.outputs, out);
  default_changes<event::DefaultInputChanged>(host, previous.default_input, current.default_input,
                                              current.inputs, out);
  return out;
}

}  // namespace audio_watcher::common
