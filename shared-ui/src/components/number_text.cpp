/*
 * Formats numbers through std::to_chars in fixed notation, which ignores the locale and so always
 * writes a point.
 */
#include "shared-ui/src/components/number_text.hpp"

#include <array>
#include <charconv>

namespace shared_ui::components {

namespace {

template <class T>
std::string shortest_fixed(T v) {
  // Fixed notation of the largest double needs 309 digits before the point.
  std::array<char, 400> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

}  // namespace

// Floats have their own overload: 0.1f gives "0.1", where widening it to double first would give
// "0.10000000149011612".
std::string shortest(float v) { return shortest_fixed(v); }
std::string shortest(double v) { return shortest_fixed(v); }

std::string fixed(double v, int decimals) {
  // Room for a sign, 309 digits and the point, besides the decimals asked for.
  std::string out(400 + static_cast<std::size_t>(decimals), '\0');
  auto r = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  return out;
}

}  // namespace shared_ui::components
