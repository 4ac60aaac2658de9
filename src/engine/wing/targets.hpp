#pragma once
// The console targets a strip can be sent to: channels, buses, mains and matrices.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace engine::wing {

// "ch 1" ... "ch 40", "bus 1" ... "bus 16", "main 1" ... "main 4", "mtx 1" ... "mtx 8".
std::vector<std::string> targets();

struct Target {
  std::string path;      // the console's path word: "ch.3", "bus.1"
  bool channel = false;  // channels have a filter block and four parametric bands
};

// A target text as typed ("bus 2"; further words ignored), or "no such Wing target: {}".
std::expected<Target, std::string> parse_target(std::string_view text);

}  // namespace engine::wing
