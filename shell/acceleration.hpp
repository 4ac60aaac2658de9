#pragma once
// Whether the web view composites its page on the GPU. Without a GPU (a virtual machine, a
// remote desktop, Xvfb) WebKit's accelerated compositing runs in software on Mesa's llvmpipe,
// which costs the web content process several times the CPU and memory of drawing the same
// page without it; with a GPU, WebKit's own default stays.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa_desktop::acceleration {

// The user's say: "auto" (the same as unset), "on" or "off".
inline constexpr const char* override_variable = "KORVANE_GPU";

// What the machine offers, as far as it shows without making a GL context.
struct Machine {
  // The kernel driver of each GPU render node this user may open; "" where none is bound.
  std::vector<std::string> render_drivers;
  // Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE).
  bool software_gl = false;
};

enum class Policy { never, webkit_default };

struct Choice {
  Policy policy = Policy::webkit_default;
  std::string reason;  // for the log
};

// The policy for `machine` under the override's value (none when it is unset).
Choice choose(const Machine& machine, std::optional<std::string_view> override_value);

// The render nodes ("renderD*") in `dev_dri` that this user may open, with their drivers as
// `sys_class_drm` links them, and Mesa's software switch from its variable's value.
Machine probe(const std::filesystem::path& dev_dri, const std::filesystem::path& sys_class_drm,
              const char* libgl_always_software);

// The choice for this machine and this process's environment; logs it.
Choice for_this_machine();

void apply(WebKitSettings* settings, Policy policy);

}  // namespace vexa_desktop::acceleration
