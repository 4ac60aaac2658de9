#pragma once
// The Brask Link datagrams: their bytes, one encoder for the control datagrams and one
// strict decoder for everything received. Integers are little-endian, samples 32-bit floats.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace brasklink::wire {

inline constexpr std::array<std::uint8_t, 4> MAGIC = {'B', 'R', 'S', 'K'};
inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::uint8_t TYPE_AUDIO = 1;
inline constexpr std::uint8_t TYPE_TICK = 2;
inline constexpr std::uint8_t TYPE_CONTROL = 16;  // a control type is its variant index OR this
inline constexpr std::size_t AUDIO_HEADER = 40;
inline constexpr std::size_t TICK_LENGTH = 40;
inline constexpr std::size_t MAX_DATAGRAM = 9000;  // what a receiver reads of one datagram
inline constexpr std::size_t MAX_CHANNELS = 64;
inline constexpr std::uint16_t FLAG_SILENT = 1;  // no payload: every sample is zero
inline constexpr std::uint16_t FLAG_COPY = 8;    // second copy of a datagram already sent

// A 64-byte UTF-8 text field, zero-padded (a 64-byte text has no terminator).
struct Name {
  std::array<std::uint8_t, 64> bytes{};

  // Validates one field: zeros only after the first zero byte, valid UTF-8 before it.
  static std::optional<Name> read(std::span<const std::uint8_t, 64> field);
  // From the engine's own text: cut at its first zero byte, to 64 bytes, back to a character.
  static Name from_text(std::string_view text);

  std::string_view text() const;
  friend bool operator==(const Name&, const Name&) = default;
};

struct Beacon {
  std::array<std::uint8_t, 16> id{};
  std::uint64_t stamp = 0;
  std::uint32_t rate = 0;
  std::uint16_t port = 0;
  std::uint8_t inputs = 0;   // channels the device takes from a follower
  std::uint8_t outputs = 0;  // channels the device sends back
  std::uint8_t flags = 0;
  std::uint8_t role = 0;
  Name name;
  friend bool operator==(const Beacon&, const Beacon&) = default;
};

struct Claim {
  std::uint32_t nonce = 0;
  Name holder;
  friend bool operator==(const Claim&, const Claim&) = default;
};

struct Grant {
  std::uint32_t nonce = 0;
  std::uint32_t rate = 0;
  std::uint8_t to_clock = 0;
  std::uint8_t from = 0;
  std::uint16_t period = 0;
  std::uint16_t spare = 0;
  friend bool operator==(const Grant&, const Grant&) = default;
};

struct Refusal {
  std::uint32_t nonce = 0;
  std::uint8_t reason = 0;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

struct Resend {
  std::uint32_t session = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;  // exclusive
  friend bool operator==(const Resend&, const Resend&) = default;
};

struct LossReport {
  std::uint32_t session = 0;
  std::array<std::uint32_t, 2> counters{};  // cumulative
  friend bool operator==(const LossReport&, const LossReport&) = default;
};

struct Release {
  std::uint32_t session = 0;
  friend bool operator==(const Release&, const Release&) = default;
};

// Control datagrams of other parties of the protocol: the engine decodes and ignores them.
// Their fields are named by their byte offsets.
struct Control23 {
  std::array<std::uint8_t, 16> at8{};
  Name at24;
  friend bool operator==(const Control23&, const Control23&) = default;
};
struct Control24 {
  std::array<std::uint8_t, 16> at8{}, at24{};
  friend bool operator==(const Control24&, const Control24&) = default;
};
struct Control25 {
  std::uint32_t at8 = 0, at12 = 0;
  std::uint8_t at16 = 0;
  std::uint32_t at20 = 0;
  friend bool operator==(const Control25&, const Control25&) = default;
};
struct Control26 {
  std::uint32_t at8 = 0, at12 = 0, at16 = 0;
  std::uint16_t at20 = 0, at22 = 0;
  std::uint32_t at24 = 0;
  Name at28;
  friend bool operator==(const Control26&, const Control26&) = default;
};
struct Control27 {
  std::uint32_t at8 = 0, at12 = 0, at16 = 0;
  std::uint16_t at20 = 0, at22 = 0;
  friend bool operator==(const Control27&, const Control27&) = default;
};
struct Control28 {
  std::array<std::uint32_t, 8> at8{};  // at 8, 12, ... 36
  std::uint16_t at40 = 0, at42 = 0;
  std::uint32_t at44 = 0;
  std::uint8_t at48 = 0;
  std::uint32_t at52 = 0, at56 = 0;
  std::uint16_t at60 = 0, at62 = 0;
  friend bool operator==(const Control28&, const Control28&) = default;
};

using ControlVariant = std::variant<Beacon, Claim, Grant, Refusal, Resend, LossReport, Release, Control23,
                                    Control24, Control25, Control26, Control27, Control28>;

// Exact datagram lengths of the control types, by variant index.
inline constexpr std::array<std::size_t, 13> CONTROL_LENGTHS = {140, 112, 52, 16, 32, 20, 12,
                                                                88,  40,  24, 96, 32, 64};

struct Control : ControlVariant {
  using ControlVariant::ControlVariant;

  // Replaces `out` with this datagram.
  void encode(std::vector<std::uint8_t>& out) const;
};

struct Audio {
  std::uint8_t channels = 0;
  std::uint32_t session = 0;
  std::uint32_t sequence = 0;
  std::uint64_t position = 0;
  std::uint16_t frames = 0;
  std::uint16_t flags = 0;
  std::uint32_t tick_sequence = 0;
  std::span<const std::uint8_t> payload;  // empty with FLAG_SILENT
};

struct Tick {
  std::uint32_t session = 0;
  std::uint32_t sequence = 0;
  std::uint64_t position = 0;
  std::uint16_t frames = 0;
  std::uint16_t flags = 0;
  std::uint32_t lead = 0;
  std::uint32_t spare28 = 0;
  std::uint32_t spare36 = 0;
};

using Packet = std::variant<Control, Audio, Tick>;

// One received datagram; nothing when it is malformed in any way.
std::optional<Packet> decode(std::span<const std::uint8_t> bytes);

// The 40 header bytes of an audio datagram (payload and length are the caller's).
void write_audio_header(std::span<std::uint8_t, AUDIO_HEADER> out, const Audio& a);

// A whole tick datagram.
void write_tick(std::span<std::uint8_t, TICK_LENGTH> out, const Tick& t);

}  // namespace brasklink::wire
