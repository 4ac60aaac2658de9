/*
 * Turns the link's messages into datagrams and back. Each starts with the magic, a version and a
 * type byte that tells audio, tick and control messages apart. A control message is a variant
 * whose index also picks its length in CONTROL_LENGTHS and its case in read_control, so these and
 * the Writer's offsets must stay in step. Datagrams are zeroed before their fields are written, so
 * gaps go out as zero. decode() checks header and length before it reads the fields, and returns
 * nothing for a datagram it does not accept.
 */
#include "brasklink/wire.hpp"

#include <algorithm>
#include <cstring>

#include "src/kvn/unicode.hpp"

namespace brasklink::wire {
namespace {

template <class T>
void put(std::span<std::uint8_t> out, std::size_t at, T value) {
  // Lowest byte first whatever the host's own order: 0x1234 as 16 bits becomes 34 12. The type of
  // `value` sets the width on the wire, so changing a field's type changes the format. The caller
  // must have made `out` long enough.
  for (std::size_t i = 0; i < sizeof(T); ++i) out[at + i] = std::uint8_t(std::uint64_t(value) >> (8 * i));
}

template <class T>
T get(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint64_t v = 0;
  // Widened to 64 bits before the shift, since a byte would otherwise be shifted as an int, too
  // narrow for the upper half of a 64-bit field.
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(in[at + i]) << (8 * i);
  return T(v);
}

template <std::size_t N>
void put_bytes(std::span<std::uint8_t> out, std::size_t at, const std::array<std::uint8_t, N>& bytes) {
  std::copy(bytes.begin(), bytes.end(), out.begin() + at);
}

template <std::size_t N>
std::array<std::uint8_t, N> get_bytes(std::span<const std::uint8_t> in, std::size_t at) {
  std::array<std::uint8_t, N> a;
  std::copy_n(in.begin() + at, N, a.begin());
  return a;
}

std::optional<Name> get_name(std::span<const std::uint8_t> in, std::size_t at) {
  return Name::read(in.subspan(at).first<64>());
}

void put_header(std::span<std::uint8_t> out, std::uint8_t type) {
  std::copy(MAGIC.begin(), MAGIC.end(), out.begin());
  out[4] = VERSION;
  out[5] = type;
}

// Writes the fields of one control variant into its zeroed datagram.
struct Writer {
  std::span<std::uint8_t> o;
  void operator()(const Beacon& b) const {
    put_bytes(o, 8, b.id);
    put(o, 24, b.stamp);
    put(o, 32, b.rate);
    put(o, 36, b.port);
    o[38] = b.inputs;
    o[39] = b.outputs;
    o[40] = b.flags;
    o[41] = b.role;
    put_bytes(o, 44, b.name.bytes);
  }
  void operator()(const Claim& c) const {
    put(o, 8, c.nonce);
    o[12] = 1;  // the fixed bytes of a claim
    o[13] = 0;
    put_bytes(o, 16, c.holder.bytes);
    o[80] = 4;
    // The type is spelled out because a plain 0 is an int and would write four bytes instead of
    // two.
    put<std::uint16_t>(o, 82, 0);
  }
  void operator()(const Grant& g) const {
    put(o, 8, g.nonce);
    put(o, 12, g.rate);
    o[16] = g.to_clock;
    o[17] = g.from;
    put(o, 18, g.period);
    put(o, 20, g.spare);
  }
  void operator()(const Refusal& r) const {
    put(o, 8, r.nonce);
    o[12] = r.reason;
  }
  void operator()(const Resend& r) const {
    put(o, 8, r.session);
    put(o, 16, r.first);
    put(o, 24, r.end);
  }
  void operator()(const LossReport& l) const {
    put(o, 8, l.session);
    put(o, 12, l.counters[0]);
    put(o, 16, l.counters[1]);
  }
  void operator()(const Release& r) const { put(o, 8, r.session); }
  void operator()(const Control23& c) const {
    put_bytes(o, 8, c.at8);
    put_bytes(o, 24, c.at24.bytes);
  }
  void operator()(const Control24& c) const {
    put_bytes(o, 8, c.at8);
    put_bytes(o, 24, c.at24);
  }
  void operator()(const Control25& c) const {
    put(o, 8, c.at8);
    put(o, 12, c.at12);
    o[16] = c.at16;
    put(o, 20, c.at20);
  }
  void operator()(const Control26& c) const {
    put(o, 8, c.at8);
    put(o, 12, c.at12);
    put(o, 16, c.at16);
    put(o, 20, c.at20);
    put(o, 22, c.at22);
    put(o, 24, c.at24);
    put_bytes(o, 28, c.at28.bytes);
  }
  void operator()(const Control27& c) const {
    put(o, 8, c.at8);
    put(o, 12, c.at12);
    put(o, 16, c.at16);
    put(o, 20, c.at20);
    put(o, 22, c.at22);
  }
  void operator()(const Control28& c) const {
    // Entries lie four bytes apart from byte 8, so there is room for eight, the last at 36, before
    // at40.
    for (std::size_t i = 0; i < c.at8.size(); ++i) put(o, 8 + 4 * i, c.at8[i]);
    put(o, 40, c.at40);
    put(o, 42, c.at42);
    put(o, 44, c.at44);
    o[48] = c.at48;
    put(o, 52, c.at52);
    put(o, 56, c.at56);
    put(o, 60, c.at60);
    put(o, 62, c.at62);
  }
};

// Relies on decode having matched the length to `index`, since the fields are read at fixed
// offsets. Returns nothing when a channel count, name or range is not valid.
std::optional<Control> read_control(std::size_t index, std::span<const std::uint8_t> in) {
  switch (index) {
    case 0: {
      Beacon b;
      b.id = get_bytes<16>(in, 8);
      b.stamp = get<std::uint64_t>(in, 24);
      b.rate = get<std::uint32_t>(in, 32);
      b.port = get<std::uint16_t>(in, 36);
      b.inputs = in[38];
      b.outputs = in[39];
      b.flags = in[40];
      b.role = in[41];
      auto name = get_name(in, 44);
      if (b.inputs > MAX_CHANNELS || b.outputs > MAX_CHANNELS || !name) return std::nullopt;
      b.name = *name;
      return b;
    }
    case 1: {
      auto holder = get_name(in, 16);
      if (!holder) return std::nullopt;
      return Claim{get<std::uint32_t>(in, 8), *holder};
    }
    case 2: {
      Grant g{get<std::uint32_t>(in, 8),  get<std::uint32_t>(in, 12), in[16], in[17],
              get<std::uint16_t>(in, 18), get<std::uint16_t>(in, 20)};
      if (g.to_clock > MAX_CHANNELS || g.from > MAX_CHANNELS) return std::nullopt;
      return g;
    }
    case 3:
      return Refusal{get<std::uint32_t>(in, 8), in[12]};
    case 4: {
      Resend r{get<std::uint32_t>(in, 8), get<std::uint64_t>(in, 16), get<std::uint64_t>(in, 24)};
      // The range is half-open, so first = end would ask for nothing; past this check end - first
      // cannot wrap.
      if (r.first >= r.end) return std::nullopt;
      return r;
    }
    case 5:
      return LossReport{get<std::uint32_t>(in, 8), {get<std::uint32_t>(in, 12), get<std::uint32_t>(in, 16)}};
    case 6:
      return Release{get<std::uint32_t>(in, 8)};
    case 7: {
      auto name = get_name(in, 24);
      if (!name) return std::nullopt;
      return Control23{get_bytes<16>(in, 8), *name};
    }
    case 8:
      return Control24{get_bytes<16>(in, 8), get_bytes<16>(in, 24)};
    case 9:
      return Control25{get<std::uint32_t>(in, 8), get<std::uint32_t>(in, 12), in[16],
                       get<std::uint32_t>(in, 20)};
    case 10: {
      auto name = get_name(in, 28);
      if (!name) return std::nullopt;
      return Control26{get<std::uint32_t>(in, 8),
                       get<std::uint32_t>(in, 12),
                       get<std::uint32_t>(in, 16),
                       get<std::uint16_t>(in, 20),
                       get<std::uint16_t>(in, 22),
                       get<std::uint32_t>(in, 24),
                       *name};
    }
    case 11:
      return Control27{get<std::uint32_t>(in, 8), get<std::uint32_t>(in, 12), get<std::uint32_t>(in, 16),
                       get<std::uint16_t>(in, 20), get<std::uint16_t>(in, 22)};
    // Takes every index past 11, so a further entry in CONTROL_LENGTHS needs a case of its own
    // above or it would be read as a Control28.
    default: {
      Control28 c;
      for (std::size_t i = 0; i < c.at8.size(); ++i) c.at8[i] = get<std::uint32_t>(in, 8 + 4 * i);
      c.at40 = get<std::uint16_t>(in, 40);
      c.at42 = get<std::uint16_t>(in, 42);
      c.at44 = get<std::uint32_t>(in, 44);
      c.at48 = in[48];
      c.at52 = get<std::uint32_t>(in, 52);
      c.at56 = get<std::uint32_t>(in, 56);
      c.at60 = get<std::uint16_t>(in, 60);
      c.at62 = get<std::uint16_t>(in, 62);
      return c;
    }
  }
}

}  // namespace

// The text ends at the first zero and only zeros may follow, so one text has one byte form. With
// no zero at all, the full 64 bytes are text.
std::optional<Name> Name::read(std::span<const std::uint8_t, 64> field) {
  const auto zero = std::find(field.begin(), field.end(), 0);
  if (std::any_of(zero, field.end(), [](std::uint8_t b) { return b != 0; })) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(field.data()), std::size_t(zero - field.begin()));
  if (!kvn::detail::is_utf8(text)) return std::nullopt;
  Name n;
  std::copy(field.begin(), field.end(), n.bytes.begin());
  return n;
}

// Stops at the first NUL, then at 64 bytes. Sixty-three ASCII letters and a two-byte character
// make 65: byte 64 is a continuation byte, so n drops to 63 and the character is left out whole.
// The rest of the field must be zero for read() to accept the name.
Name Name::from_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t n = std::min<std::size_t>(text.size(), 64);
  // Back off continuation bytes so the cut falls between characters.
  if (n < text.size())
    while (n > 0 && (std::uint8_t(text[n]) & 0xC0) == 0x80) --n;
  Name name;
  std::memcpy(name.bytes.data(), text.data(), n);
  return name;
}

// The view points into this Name and must not outlive it. A 64-byte name has no terminator, so go
// by the length and not as a C string.
std::string_view Name::text() const {
  const auto zero = std::find(bytes.begin(), bytes.end(), 0);
  return {reinterpret_cast<const char*>(bytes.data()), std::size_t(zero - bytes.begin())};
}

void Control::encode(std::vector<std::uint8_t>& out) const {
  out.assign(CONTROL_LENGTHS[index()], 0);
  // The OR matches the subtraction in decode only while TYPE_CONTROL has the bits of the index
  // clear.
  put_header(out, std::uint8_t(index() | TYPE_CONTROL));
  std::visit(Writer{out}, static_cast<const ControlVariant&>(*this));
}

// Writes the header alone; decode expects the samples right behind it. Byte 6 has to stay zero, as
// decode refuses any other value.
void write_audio_header(std::span<std::uint8_t, AUDIO_HEADER> out, const Audio& a) {
  std::fill(out.begin(), out.end(), 0);
  put_header(out, TYPE_AUDIO);
  out[7] = a.channels;
  put(out, 8, a.session);
  put(out, 12, a.sequence);
  put(out, 16, a.position);
  put(out, 24, a.frames);
  put(out, 26, a.flags);
  put(out, 28, a.tick_sequence);
}

void write_tick(std::span<std::uint8_t, TICK_LENGTH> out, const Tick& t) {
  std::fill(out.begin(), out.end(), 0);
  put_header(out, TYPE_TICK);
  put(out, 8, t.session);
  put(out, 12, t.sequence);
  put(out, 16, t.position);
  put(out, 24, t.frames);
  put(out, 26, t.flags);
  put(out, 28, t.spare28);
  put(out, 32, t.lead);
  put(out, 36, t.spare36);
}

std::optional<Packet> decode(std::span<const std::uint8_t> in) {
  // The length test comes first, so that the version and type bytes exist when they are read.
  if (in.size() < 6 || !std::equal(MAGIC.begin(), MAGIC.end(), in.begin()) || in[4] != VERSION)
    return std::nullopt;
  const std::uint8_t type = in[5];
  if (type == TYPE_AUDIO) {
    if (in.size() < AUDIO_HEADER || in[6] != 0) return std::nullopt;
    Audio a;
    a.channels = in[7];
    a.session = get<std::uint32_t>(in, 8);
    a.sequence = get<std::uint32_t>(in, 12);
    a.position = get<std::uint64_t>(in, 16);
    a.frames = get<std::uint16_t>(in, 24);
    a.flags = get<std::uint16_t>(in, 26);
    a.tick_sequence = get<std::uint32_t>(in, 28);
    if (a.channels < 1 || a.channels > MAX_CHANNELS || a.frames == 0) return std::nullopt;
    // Silent audio carries no samples, other audio 4 bytes for each: 2 channels of 240 frames must
    // be exactly 1,920 bytes past the header.
    const std::size_t want =
        (a.flags & FLAG_SILENT) ? AUDIO_HEADER : AUDIO_HEADER + std::size_t(a.channels) * a.frames * 4;
    if (in.size() != want) return std::nullopt;
    // A view into `in`, not a copy: the caller's buffer must outlive the use of the packet.
    a.payload = in.subspan(AUDIO_HEADER);
    return a;
  }
  if (type == TYPE_TICK) {
    if (in.size() != TICK_LENGTH || in[6] != 0 || in[7] != 0) return std::nullopt;
    // Not in wire order: byte 32 comes before byte 28, and sorting the list by offset would swap
    // lead and spare28 with no error from the compiler.
    return Tick{get<std::uint32_t>(in, 8),  get<std::uint32_t>(in, 12), get<std::uint64_t>(in, 16),
                get<std::uint16_t>(in, 24), get<std::uint16_t>(in, 26), get<std::uint32_t>(in, 32),
                get<std::uint32_t>(in, 28), get<std::uint32_t>(in, 36)};
  }
  // The lower bound matters for the next line, where a smaller type would wrap to a huge index.
  if (type < TYPE_CONTROL || type >= TYPE_CONTROL + CONTROL_LENGTHS.size()) return std::nullopt;
  const std::size_t index = type - TYPE_CONTROL;
  if (in.size() != CONTROL_LENGTHS[index]) return std::nullopt;
  auto control = read_control(index, in);
  if (!control) return std::nullopt;
  return Packet(std::in_place_type<Control>, std::move(*control));
}

}  // namespace brasklink::wire
