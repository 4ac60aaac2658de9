// The datagram codec: exact bytes out, strict checks in.
#include "brasklink/wire.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace brasklink::wire;

// Encodes into an empty vector, so the result is exactly one datagram: its size can be compared
// with the fixed length of its type, and its indices are offsets on the wire.
std::vector<std::uint8_t> bytes_of(const Control& c) {
  std::vector<std::uint8_t> out;
  c.encode(out);
  return out;
}

// The payload size in bytes is given apart from channels and frames, so a test can build a
// datagram whose length contradicts its header. The payload is all zero bytes.
std::vector<std::uint8_t> audio_bytes(std::uint8_t channels, std::uint16_t frames, std::uint16_t flags,
                                      std::size_t payload) {
  std::vector<std::uint8_t> b(AUDIO_HEADER + payload);
  write_audio_header(std::span(b).first<AUDIO_HEADER>(), {channels, 3, 4, 5, frames, flags, 6, {}});
  return b;
}

// Other tests patch the encoded form by offset: the inputs lie at byte 38 and the name starts at
// byte 44. Reordering the encoding breaks them.
Beacon beacon() {
  Beacon b;
  b.id = {0xAB, 1, 2, 3};
  b.stamp = 0x0102030405060708;
  b.rate = 48000;
  b.port = 27417;
  b.inputs = 8;
  b.outputs = 2;
  b.flags = 1;
  b.role = 2;
  b.name = Name::from_text("Stage left");
  return b;
}

TEST(Wire, ReleaseEncodesToItsTwelveBytes) {
  // Four magic bytes, version 1, type 22, two zero bytes, then the session 7 as a little-endian
  // 32-bit number.
  EXPECT_EQ(bytes_of(Release{7}), (std::vector<std::uint8_t>{'B', 'R', 'S', 'K', 1, 22, 0, 0, 7, 0, 0, 0}));
}

TEST(Wire, EveryControlDatagramDecodesToWhatWasEncoded) {
  Control28 c28;
  c28.at8 = {1, 2, 3, 4, 5, 6, 7, 8};
  c28.at48 = 9, c28.at62 = 10;
  // The order is part of the test: entry i must have type 16 + i and the length
  // CONTROL_LENGTHS[i]. Release stands at index 6 and so has type 22.
  const std::vector<Control> all = {beacon(),
                                    Claim{0xDEADBEEF, Name::from_text("mixer")},
                                    Grant{9, 96000, 2, 8, 480, 0},
                                    Refusal{9, 3},
                                    Resend{9, 100, 200},
                                    LossReport{9, {5, 6}},
                                    Release{9},
                                    Control23{{1}, Name::from_text("x")},
                                    Control24{{2}, {3}},
                                    Control25{1, 2, 3, 4},
                                    Control26{1, 2, 3, 4, 5, 6, Name::from_text("y")},
                                    Control27{1, 2, 3, 4, 5},
                                    c28};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto b = bytes_of(all[i]);
    EXPECT_EQ(b.size(), CONTROL_LENGTHS[i]);
    EXPECT_EQ(b[5], 16 + i);
    auto p = decode(b);
    ASSERT_TRUE(p) << "type " << 16 + i;
    EXPECT_TRUE(std::get<Control>(*p) == all[i]) << "type " << 16 + i;
    // Lengths are exact: a trailing byte makes decode refuse the datagram instead of ignoring the
    // surplus.
    auto longer = b;
    longer.push_back(0);
    EXPECT_FALSE(decode(longer)) << "one byte longer, type " << 16 + i;
  }
}

TEST(Wire, ClaimCarriesItsFixedBytes) {
  const auto b = bytes_of(Claim{1, Name::from_text("h")});
  // The caller supplies none of these values, so the encoder must write them. The 64-byte name
  // field starts at byte 16, which makes byte 80 the first one after it.
  EXPECT_EQ(b[12], 1);
  EXPECT_EQ(b[13], 0);
  EXPECT_EQ(b[80], 4);
  EXPECT_EQ(b[16], 'h');
}

TEST(Wire, AudioLengthsAndRanges) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool ok;
  };
  // One channel and one frame need four bytes, so this datagram is valid until byte 6 is set and
  // can be refused only for that.
  auto bad_reserved = audio_bytes(1, 1, 0, 4);
  bad_reserved[6] = 1;
  // Unless the datagram is silent, its payload must be channels × frames × 4 bytes: 2 × 480 × 4 =
  // 3840, and 3836 lacks one float. Channels are accepted from 1 to 64, and a silent datagram
  // still needs at least one frame.
  const Case cases[] = {
      {"silent, header only", audio_bytes(2, 480, FLAG_SILENT, 0), true},
      {"not silent needs its samples", audio_bytes(2, 480, 0, 0), false},
      {"full payload", audio_bytes(2, 480, 0, 3840), true},
      {"one sample short", audio_bytes(2, 480, 0, 3836), false},
      {"0 channels", audio_bytes(0, 1, FLAG_SILENT, 0), false},
      {"65 channels", audio_bytes(65, 1, FLAG_SILENT, 0), false},
      {"64 channels", audio_bytes(64, 1, FLAG_SILENT, 0), true},
      {"0 frames", audio_bytes(1, 0, FLAG_SILENT, 0), false},
      {"reserved byte set", bad_reserved, false},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes).has_value(), c.ok) << c.what;
  auto p = decode(audio_bytes(2, 480, FLAG_SILENT, 0));
  EXPECT_TRUE(std::get<Audio>(*p).payload.empty());
  auto full = audio_bytes(1, 1, 0, 4);
  const float v = 0.25f;
  // The samples start right after the 40-byte header. memcpy avoids reading or writing a float
  // through a byte pointer.
  std::memcpy(full.data() + 40, &v, 4);
  const auto a = std::get<Audio>(*decode(full));
  EXPECT_EQ(a.session, 3u);
  EXPECT_EQ(a.sequence, 4u);
  EXPECT_EQ(a.position, 5u);
  EXPECT_EQ(a.tick_sequence, 6u);
  ASSERT_EQ(a.payload.size(), 4u);
  float back;
  std::memcpy(&back, a.payload.data(), 4);
  EXPECT_EQ(back, 0.25f);
}

TEST(Wire, TickRoundTripsAndRefusesChannels) {
  std::array<std::uint8_t, TICK_LENGTH> b;
  write_tick(b, {1, 2, 3, 480, 0, 960, 0, 0});
  const auto t = std::get<Tick>(*decode(b));
  EXPECT_EQ(t.position, 3u);
  EXPECT_EQ(t.frames, 480);
  EXPECT_EQ(t.lead, 960u);
  // Everything else is as write_tick left it, so byte 7 alone causes the refusal.
  b[7] = 1;
  EXPECT_FALSE(decode(b));
}

TEST(Wire, HeaderChecks) {
  auto b = bytes_of(Release{1});
  // The type is at offset 5, so five bytes end just before it; the length has to be checked before
  // the type is read.
  EXPECT_FALSE(decode(std::span(b).first(5)));
  auto magic = b;
  magic[0] = 'X';
  EXPECT_FALSE(decode(magic));
  auto version = b;
  version[4] = 2;
  EXPECT_FALSE(decode(version));
  // Control types run from 16 to 28, so 15 and 29 test the values directly outside both ends.
  for (std::uint8_t type : {0, 3, 15, 29, 255}) {
    auto other = b;
    other[5] = type;
    EXPECT_FALSE(decode(other)) << int(type);
  }
}

TEST(Wire, TypeChecksOfControlDatagrams) {
  auto b = bytes_of(beacon());
  b[38] = 65;
  EXPECT_FALSE(decode(b)) << "65 inputs";
  b = bytes_of(Grant{1, 48000, 65, 2, 48, 0});
  EXPECT_FALSE(decode(b)) << "65 to_clock";
  // The end of the range is exclusive, so 10 to 10 asks for no frames.
  b = bytes_of(Resend{1, 10, 10});
  EXPECT_FALSE(decode(b)) << "empty resend range";
}

TEST(Wire, NameFields) {
  std::array<std::uint8_t, 64> f{};
  std::memcpy(f.data(), "abc", 3);
  EXPECT_TRUE(Name::read(f));
  f[10] = 'z';  // a non-zero byte after the terminator
  EXPECT_FALSE(Name::read(f));
  auto b = bytes_of(beacon());
  // "Stage left" takes ten bytes, so byte 20 of the name is padding, which must be zero. One bad
  // field refuses the whole datagram.
  b[44 + 20] = 'z';
  EXPECT_FALSE(decode(b)) << "the whole beacon goes";

  // A name that fills all 64 bytes has no terminator and is still valid.
  std::array<std::uint8_t, 64> full;
  full.fill('a');
  const auto n = Name::read(full);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text().size(), 64u);
  full[0] = 0xFF;
  EXPECT_FALSE(Name::read(full)) << "not UTF-8";
}

TEST(Wire, NameFromTextCutsBetweenCharacters) {
  EXPECT_EQ(Name::from_text(std::string_view("host\0tail", 9)).text(), "host");
  std::string long_text(63, 'a');
  // 63 + 2 bytes make 65, one too many. A cut at 64 would keep half of the character, so it is
  // dropped whole and 63 bytes remain.
  long_text += "\xC3\xA9";  // é would end at byte 65
  EXPECT_EQ(Name::from_text(long_text).text(), std::string(63, 'a'));
  EXPECT_EQ(Name::from_text(std::string(70, 'b')).text(), std::string(64, 'b'));
}

}  // namespace
