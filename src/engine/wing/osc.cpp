#include "src/engine/wing/osc.hpp"

namespace engine::wing {

namespace {

// OSC strings end with at least one zero byte and fill up to a multiple of four.
void put_padded(std::string& out, std::string_view s) {
  out.append(s);
  out.append(4 - s.size() % 4, '\0');
}

}  // namespace

std::string osc_str(std::string_view text) {
  std::string out;
  put_padded(out, "/");
  put_padded(out, ",s");
  put_padded(out, text);
  return out;
}

}  // namespace engine::wing
