#pragma once
// The Input card's option lists, worked out from the mirror on every render.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared-ui/src/components/dropdown.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/wire/audio_device.hpp"

namespace ui::main_window {

using shared_ui::components::dropdown::Choice;

// The network link's driver, and the name the user knows it by.
inline constexpr std::string_view LINK_DRIVER = "Brisel";
inline constexpr std::string_view LINK_DRIVER_TEXT = "Brask Link";
// Values of the "Mic cal" list's two actions; the leading NUL keeps them apart from any name.
inline const std::string ADD_MIC_CAL{"\0add", 4};
inline const std::string REMOVE_MIC_CAL{"\0remove", 7};
// The sample rates offered, in Hz.
inline constexpr std::uint32_t RATES[] = {44100, 48000, 88200, 96000, 176400, 192000};

// The device list of the first group labelled `host`; empty when none is.
std::vector<engine::wire::AudioDevice> group_devices(const engine::wire::DeviceGroups& groups,
                                                     std::string_view host);
// The device whose id is `id`, if any.
std::optional<engine::wire::AudioDevice> find_device(const std::vector<engine::wire::AudioDevice>& devices,
                                                     std::string_view id);
// The device's channels at `rate`: its count for that rate, else its plain count.
std::uint16_t channel_count(const engine::wire::AudioDevice& device, std::uint32_t rate);
// The highest channel at `rate` (0 for a device without channels); none without a device.
std::optional<std::uint64_t> highest_channel(const std::optional<engine::wire::AudioDevice>& device,
                                             std::uint32_t rate);

// One "Ch {}" option per channel of the device at `rate`; two without a device.
std::vector<Choice> channel_options(const std::optional<engine::wire::AudioDevice>& device, std::uint32_t rate);
// One option per input group, the link's shown under its known name.
std::vector<Choice> driver_options(const engine::wire::DeviceGroups& groups);
// The group's devices, then the saved device when it is unplugged, then the link's hint.
std::vector<Choice> device_options(const std::vector<engine::wire::AudioDevice>& devices,
                                   const engine::settings::Input& input);
std::vector<Choice> rate_options();
// "None", the library, a missing path, "Add file…", and remove for a library name.
std::vector<Choice> mic_cal_options(const std::vector<std::string>& names, const std::string& path);

// A finite decimal float; none otherwise ("nan" and "inf" included).
std::optional<float> parse_finite(std::string_view text);

// A whole unsigned decimal number that fits in T; none otherwise.
template <class T>
std::optional<T> parse_unsigned(std::string_view text);

}  // namespace ui::main_window
