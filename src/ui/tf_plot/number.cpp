#include "src/ui/tf_plot/number.hpp"

#include <array>
#include <charconv>

namespace ui::tf_plot {

void append_number(std::string& out, float v) {
  // Fixed notation of a float needs at most 39 integer digits and 45 fraction digits.
  std::array<char, 128> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  out.append(buf.data(), r.ptr);
}

void append_fixed(std::string& out, float v, int decimals) {
  std::array<char, 128> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  out.append(buf.data(), r.ptr);
}

std::string number(float v) {
  std::string out;
  append_number(out, v);
  return out;
}

}  // namespace ui::tf_plot
