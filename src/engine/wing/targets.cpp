/*
 * Lists the console's targets and parses a typed one back into its path. Both directions read the
 * same table, so changing a count there changes what is offered and what is accepted together.
 */
#include "src/engine/wing/targets.hpp"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

namespace engine::wing {

namespace {

struct Kind {
  std::string_view name;
  std::uint32_t highest;
};

constexpr Kind KINDS[] = {{"ch", 40}, {"bus", 16}, {"main", 4}, {"mtx", 8}};
constexpr std::string_view CHANNEL = "ch";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// An unsigned 32-bit decimal with an optional leading "+"; 0 for anything else.
std::uint32_t number_of(std::string_view word) {
  // Only one sign is dropped: "+3" gives 3, while "++3" and "-3" give 0.
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  // The whole word must be digits, so "2nd" is refused, as is a value that overflows 32 bits.
  if (ec != std::errc{} || end != word.data() + word.size()) return 0;
  return n;
}

}  // namespace

std::vector<std::string> targets() {
  std::vector<std::string> out;
  for (const Kind& k : KINDS)
    for (std::uint32_t n = 1; n <= k.highest; ++n) out.push_back(fmt::format("{} {}", k.name, n));
  return out;
}

std::expected<Target, std::string> parse_target(std::string_view text) {
  const auto w = words(text);
  if (w.size() >= 2) {
    const std::uint32_t n = number_of(w[1]);
    // Zero doubles as the failure value because numbering starts at 1. "bus 02 left" gives
    // "bus.2", while "bus 17" and "Bus 2" match nothing.
    for (const Kind& k : KINDS)
      if (k.name == w[0] && n != 0 && n <= k.highest)
        return Target{fmt::format("{}.{}", k.name, n), k.name == CHANNEL};
  }
  return std::unexpected(fmt::format("no such Wing target: {}", text));
}

}  // namespace engine::wing
