#include "src/ui/tf_plot/number.hpp"

#include <array>
#include <charconv>

namespace ui::tf_plot {

void append_number(std::string& out, float v) {
  // Fixed notation of a float needs at most 39 integer digits and 45 fraction digits.
  std::array<char, 64> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec == std::errc{})
    out.append(buf.data(), end);
  else {
    std::array<char, 128> wide;
    auto r = std::to_chars(wide.data(), wide.data() + wide.size(), v, std::chars_format::fixed);
    out.append(wide.data(), r.ptr);
  }
}

std::string number(float v) {
  std::string out;
  append_number(out, v);
  return out;
}

}  // namespace ui::tf_plot
