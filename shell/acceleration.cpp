/*
 * Decides whether the web view may composite on the GPU and says why. for_this_machine passes the
 * device folders and the environment to probe, gives the resulting Machine to choose, logs the
 * choice and returns it; apply then writes the policy into the WebKit settings. The override is
 * looked at first, then Mesa's software switch, then the drivers found. Since probe and choose
 * take their input as arguments, both work on made-up folders and values too.
 */
#include "shell/acceleration.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "shell/log.hpp"

namespace vexa_desktop::acceleration {

namespace {

// Render nodes of drivers that only hand out memory, with no renderer behind them: the
// virtual GEM and display devices, which newer kernels put on the bus of software-only
// ("faux") devices.
constexpr std::array<std::string_view, 3> software_drivers{"vgem", "vkms", "faux_driver"};

// An empty name, a node with no driver link, does not count as a GPU.
bool is_gpu(const std::string& driver) {
  return !driver.empty() &&
         std::find(software_drivers.begin(), software_drivers.end(), driver) == software_drivers.end();
}

// Mesa's reading of a boolean variable: anything it does not know as true is false.
bool mesa_true(const char* value) {
  if (value == nullptr) return false;
  std::string text(value);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text == "1" || text == "true" || text == "y" || text == "yes";
}

// The software switch comes first because it holds even where a real GPU is present.
Choice automatic(const Machine& machine) {
  if (machine.software_gl)
    return {Policy::never, "Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE)"};
  // One GPU is enough: with "i915" and "vgem" the choice is WebKit's default.
  const auto gpu = std::find_if(machine.render_drivers.begin(), machine.render_drivers.end(), is_gpu);
  if (gpu != machine.render_drivers.end()) return {Policy::webkit_default, fmt::format("a GPU ({})", *gpu)};
  if (machine.render_drivers.empty()) return {Policy::never, "no GPU render node"};
  return {Policy::never, "render nodes without a GPU behind them"};
}

}  // namespace

Choice choose(const Machine& machine, std::optional<std::string_view> override_value) {
  // Unset and empty are treated alike, as automatic.
  const std::string_view value = override_value.value_or("");
  if (value == "on") return {Policy::webkit_default, fmt::format("{}=on", override_variable)};
  if (value == "off") return {Policy::never, fmt::format("{}=off", override_variable)};
  Choice choice = automatic(machine);
  // An unknown value, such as "yes", changes nothing but the logged reason.
  if (!value.empty() && value != "auto")
    choice.reason += fmt::format(" ({}={} is not auto, on or off)", override_variable, value);
  return choice;
}

Machine probe(const std::filesystem::path& dev_dri, const std::filesystem::path& sys_class_drm,
              const char* libgl_always_software) {
  Machine machine;
  machine.software_gl = mesa_true(libgl_always_software);
  std::error_code ec;
  // With the error code, a folder that cannot be opened yields no entries instead of throwing,
  // which ends as "no GPU render node".
  for (const auto& entry : std::filesystem::directory_iterator(dev_dri, ec)) {
    const std::string name = entry.path().filename().string();
    // A node the web process may not open gives it no GPU either.
    if (!name.starts_with("renderD") || ::access(entry.path().c_str(), R_OK | W_OK) != 0) continue;
    std::error_code link_ec;
    const auto driver = std::filesystem::read_symlink(sys_class_drm / name / "device" / "driver", link_ec);
    // A link ending in "drivers/i915" gives "i915". A node without a link is still added, as "",
    // so that automatic can tell it from having no node at all.
    machine.render_drivers.push_back(link_ec ? "" : driver.filename().string());
  }
  // Directory order is unspecified; sorting keeps the GPU named in the reason the same between
  // runs.
  std::sort(machine.render_drivers.begin(), machine.render_drivers.end());
  return machine;
}

Choice for_this_machine() {
  const char* value = std::getenv(override_variable);
  Choice choice = choose(probe("/dev/dri", "/sys/class/drm", std::getenv("LIBGL_ALWAYS_SOFTWARE")),
                         value ? std::optional<std::string_view>(value) : std::nullopt);
  logs::webview.info(choice.policy == Policy::never ? "web view: GPU compositing off"
                                                    : "web view: WebKit's own compositing policy",
                     {{"reason", choice.reason}});
  return choice;
}

// For webkit_default the settings are left untouched.
void apply(WebKitSettings* settings, Policy policy) {
  if (policy == Policy::never)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace vexa_desktop::acceleration
