/*
 * Converts bytes to Base64 text and back. The encoder turns each three bytes into four characters
 * and pads a shorter tail; the text overload only reinterprets its characters as bytes. The
 * decoder strips the padding first, then shifts six bits per character into an accumulator and
 * takes a byte out whenever eight are there.
 */
#include "api/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace api {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decode_table = [] {
  std::array<std::int8_t, 256> t{};
  // -1 marks characters outside the alphabet, since 0 is the value of 'A'. '=' stays at -1 too,
  // which is how misplaced padding gets refused.
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing low bytes count as zero: "M" (0x4D) gives the values 19 and 16, hence "TQ==".
    std::uint32_t v = bytes[i] << 16;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) { return std::unexpected(fmt::format("invalid Base64 length {}", text.size())); }
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::size_t body = text.size() - pad;

  std::vector<std::uint8_t> out;
  out.reserve(body / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body; ++i) {
    std::int8_t v = decode_table[static_cast<unsigned char>(text[i])];
    if (v < 0) { return std::unexpected(fmt::format("invalid Base64 character at offset {}", i)); }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      // bits counts what remains unused in acc. For "TQ==" acc reaches 1232 with 12 bits, so 1232
      // >> 4 = 77 is stored and four zero bits remain; "TR==" would leave 1 and be refused below.
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // After the last full quantum 2 or 4 bits are left over (one or two pad characters);
  // they must be zero, or another text would decode to the same bytes.
  if (acc != 0) {
    return std::unexpected(fmt::format("invalid Base64 trailing bits at offset {}", body - 1));
  }
  return out;
}

}  // namespace api
