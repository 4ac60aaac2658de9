#pragma once
// The compositing policy a benchmark's web view ran under, for the figure's label.
#include <webkit2/webkit2.h>

#include <string>

namespace window_bench {

inline std::string policy_name(WebKitWebView* view) {
  switch (webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view))) {
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER:
      return "never";
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS:
      return "always";
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND:
      return "on-demand";
  }
  return "unknown";
}

}  // namespace window_bench
