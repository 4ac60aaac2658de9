/*
 * Pure lookups, option builders and parsers, with no state of their own. The lookups narrow the
 * device groups to one host, then to one device, then to its channel count at a rate; the builders
 * turn such results into pairs of value and label. The value is what a handler later receives, so
 * the setters and the parsers below must understand the values made here. A missing group or
 * device is an ordinary case with its own result, not an error.
 */
#include "src/ui/main_window/right_pane/config/input_choices.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

namespace ui::main_window {

using engine::wire::AudioDevice;

std::vector<AudioDevice> group_devices(const engine::wire::DeviceGroups& groups, std::string_view host) {
  const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == host; });
  return group == groups.end() ? std::vector<AudioDevice>{} : group->second;
}

std::optional<AudioDevice> find_device(const std::vector<AudioDevice>& devices, std::string_view id) {
  const auto at = std::find_if(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.id == id; });
  if (at == devices.end()) return std::nullopt;
  return *at;
}

std::uint16_t channel_count(const AudioDevice& device, std::uint32_t rate) {
  const auto at =
      std::find_if(device.by_rate.begin(), device.by_rate.end(), [&](const auto& pair) { return pair.first == rate; });
  // With 8 plain channels and an entry of 4 for 96000, the result is 4 at 96000 and 8 at a rate
  // that has no entry.
  return at == device.by_rate.end() ? device.channels : at->second;
}

std::optional<std::uint64_t> highest_channel(const std::optional<AudioDevice>& device, std::uint32_t rate) {
  if (!device) return std::nullopt;
  const std::uint16_t count = channel_count(*device, rate);
  // Channels count from 0, so 8 channels give 7. The test for 0 keeps an empty device from giving
  // -1, which would turn into a huge unsigned number.
  return count == 0 ? 0 : count - 1;
}

std::vector<Choice> channel_options(const std::optional<AudioDevice>& device, std::uint32_t rate) {
  const std::uint16_t count = device ? channel_count(*device, rate) : 2;
  std::vector<Choice> options;
  for (std::uint16_t i = 0; i < count; ++i) options.emplace_back(std::to_string(i), fmt::format("Ch {}", i + 1));
  return options;
}

std::vector<Choice> driver_options(const engine::wire::DeviceGroups& groups) {
  std::vector<Choice> options;
  for (const auto& [label, devices] : groups)
    options.emplace_back(label, label == LINK_DRIVER ? std::string(LINK_DRIVER_TEXT) : label);
  return options;
}

std::vector<Choice> device_options(const std::vector<AudioDevice>& devices, const engine::settings::Input& input) {
  std::vector<Choice> options;
  for (const auto& d : devices) options.emplace_back(d.id, d.name);
  // Keeps the saved device in the list, so the current setting still has an option while the
  // device is away.
  if (!input.device.empty() && !find_device(devices, input.device))
    options.emplace_back(input.device, fmt::format("{} (unplugged)", input.device_name));
  // Reached with an empty list when the group has no devices and none is saved. Picking the hint
  // changes nothing, since choose_device finds no device in an empty list.
  if (options.empty() && input.host == LINK_DRIVER) options.emplace_back("", "No link found: start one in Brisel");
  return options;
}

std::vector<Choice> rate_options() {
  std::vector<Choice> options;
  for (const std::uint32_t rate : RATES) options.emplace_back(std::to_string(rate), fmt::format("{} Hz", rate));
  return options;
}

std::vector<Choice> mic_cal_options(const std::vector<std::string>& names, const std::string& path) {
  std::vector<Choice> options{{"", "None"}};
  for (const auto& name : names) options.emplace_back(name, name);
  // path holds either a library name or the path of a file; an exact match with a name tells them
  // apart.
  const bool in_library = std::find(names.begin(), names.end(), path) != names.end();
  if (!path.empty() && !in_library) {
    // A path that ends in a separator has an empty filename, so the whole path is shown instead.
    const std::string last = std::filesystem::path(path).filename().string();
    options.emplace_back(path, fmt::format("{} (missing)", last.empty() ? path : last));
  }
  options.emplace_back(ADD_MIC_CAL, "Add file…");
  if (in_library) options.emplace_back(REMOVE_MIC_CAL, fmt::format("Remove “{}”…", path));
  return options;
}

std::optional<float> parse_finite(std::string_view text) {
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so the end check is what rejects "0.5x".
  // It also reads "inf" and "nan" as floats, hence isfinite. Negative numbers pass.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A minus sign is no part of an unsigned number, so "-1" fails, and "300" is out of range for
  // std::uint8_t.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here; a new type needs its own line.
template std::optional<std::uint8_t> parse_unsigned<std::uint8_t>(std::string_view);
template std::optional<std::uint32_t> parse_unsigned<std::uint32_t>(std::string_view);
template std::optional<std::uint64_t> parse_unsigned<std::uint64_t>(std::string_view);

}  // namespace ui::main_window
