/*
 * Makes a random id for each hook and writes it as a quoted literal into the built-in page
 * scripts. Giving listener_script and removal_script the same id ties a removal to its
 * installation.
 */
#include "shared-ui/src/events/scripts.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

#include <fmt/format.h>

#include "shell/script_literal.hpp"

namespace shared_ui::events {

namespace {

constexpr std::string_view ID_SLOT = "const ID = {};";

// Fills the first slot only; a script without one comes back unchanged.
std::string with_id(std::string_view script, std::string_view id) {
  std::string out(script);
  if (auto at = out.find(ID_SLOT); at != std::string::npos)
    out.replace(at, ID_SLOT.size(), fmt::format("const ID = {};", vexa_desktop::script_string(id)));
  return out;
}

}  // namespace

std::string hook_id() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;  // the kernel's source as well, reached another way
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  // Keeps the low four bits and sets the high ones: 0xff becomes 0x4f.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '_';
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

std::string listener_script(std::string_view id) { return with_id(listeners_js, id); }
std::string removal_script(std::string_view id) { return with_id(removal_js, id); }

}  // namespace shared_ui::events
