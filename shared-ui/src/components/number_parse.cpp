#include "shared-ui/src/components/number_parse.hpp"

#include <charconv>
#include <cmath>

namespace shared_ui::components {

std::optional<double> parse_decimal(std::string_view text) {
  // from_chars takes "-" but not "+"; a "+" before another sign is no number.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace shared_ui::components
