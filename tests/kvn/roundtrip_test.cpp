// Random values of a nested record type survive writing and reading, in both layouts.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "src/kvn/kvn.hpp"

namespace rt {

// Floats compare by bits, so NaN equals NaN of the same sign (the text keeps only the sign).
bool same(float a, float b) {
  // A NaN matches only another NaN with the same sign bit; its other bits are ignored.
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  // Comparing bits also tells 0.0 from -0.0, which == would call equal, so a lost minus sign fails
  // the test.
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The values run from 0 to 2 without gaps, and Gen::leaf relies on this when it casts below(3) to
// a Mode.
enum class Mode { Off, On, Auto };
constexpr auto kvn_enum(kvn::tag<Mode>) {
  return kvn::enumeration<Mode>("Mode")
      .variant(Mode::Off, "Off")
      .variant(Mode::On, "On")
      .variant(Mode::Auto, "Auto");
}

struct Leaf {
  float f{};
  double d{};
  std::string s;
  std::optional<std::int64_t> i;
  std::vector<std::uint8_t> bytes;
  bool b{};
  Mode mode{};
  // Written out because a defaulted comparison would use == on `f` and `d`, and a NaN would then
  // differ from itself.
  bool operator==(const Leaf& o) const {
    return same(f, o.f) && same(d, o.d) && s == o.s && i == o.i && bytes == o.bytes && b == o.b &&
           mode == o.mode;
  }
};
inline auto kvn_record(kvn::tag<Leaf>) {
  return kvn::record("Leaf", kvn::field("f", &Leaf::f), kvn::field("d", &Leaf::d), kvn::field("s", &Leaf::s),
                     kvn::field("i", &Leaf::i), kvn::field("bytes", &Leaf::bytes), kvn::field("b", &Leaf::b),
                     kvn::field("mode", &Leaf::mode));
}

struct Nothing {
  bool operator==(const Nothing&) const = default;
};
struct Delay {
  float ms{};
  bool operator==(const Delay& o) const { return same(ms, o.ms); }
};
struct Put {
  Leaf leaf;
  bool operator==(const Put&) const = default;
};
struct Move {
  std::string from;
  std::string to;
  std::optional<float> gain;
  // The has_value test comes first, so once `gain` is known to hold a value `o.gain` holds one too
  // and both can be dereferenced.
  bool operator==(const Move& o) const {
    return from == o.from && to == o.to && gain.has_value() == o.gain.has_value() &&
           (!gain || same(*gain, *o.gain));
  }
};
struct At {
  std::int32_t x{};
  std::uint16_t y{};
  bool operator==(const At&) const = default;
};
constexpr auto kvn_variant(kvn::tag<Nothing>) { return kvn::unit<Nothing>("Nothing"); }
constexpr auto kvn_variant(kvn::tag<Delay>) { return kvn::newtype("Delay", &Delay::ms); }
constexpr auto kvn_variant(kvn::tag<Put>) { return kvn::newtype("Put", &Put::leaf); }
inline auto kvn_variant(kvn::tag<Move>) {
  return kvn::named("Move", kvn::field("from", &Move::from), kvn::field("to", &Move::to),
                    kvn::field("gain", &Move::gain));
}
constexpr auto kvn_variant(kvn::tag<At>) { return kvn::unnamed("At", &At::x, &At::y); }
using Op = std::variant<Nothing, Delay, Put, Move, At>;

// Has no float of its own, so the defaulted comparison is enough: floats are compared inside Leaf,
// Delay and Move. The vector of Tree inside Tree is allowed because std::vector accepts an
// incomplete element type.
struct Tree {
  std::vector<Leaf> leaves;
  std::optional<Leaf> best;
  std::vector<Op> ops;
  std::map<std::string, std::int16_t> counts;
  std::pair<std::uint64_t, std::string> id;
  std::array<std::int8_t, 3> small{};
  std::vector<Tree> kids;
  bool operator==(const Tree&) const = default;
};
inline auto kvn_record(kvn::tag<Tree>) {
  return kvn::record("Tree", kvn::field("leaves", &Tree::leaves), kvn::field("best", &Tree::best),
                     kvn::field("ops", &Tree::ops), kvn::field("counts", &Tree::counts),
                     kvn::field("id", &Tree::id), kvn::field("small", &Tree::small),
                     kvn::field("kids", &Tree::kids));
}

// Draws random values from one engine. Each call moves that engine on, so adding, removing or
// reordering a draw changes every value after it for the same seed.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  std::uint64_t bits() { return rng_(); }
  // Gives 0 to n - 1; n must not be zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  // Takes any bit pattern, so infinities, NaNs, subnormals and negative zero can turn up as well
  // as ordinary numbers.
  float f32() { return std::bit_cast<float>(static_cast<std::uint32_t>(bits())); }
  double f64() { return std::bit_cast<double>(bits()); }

  std::string text() {
    std::string s;
    // From 0 to 11 code points, so empty strings occur.
    std::size_t n = below(12);
    for (std::size_t k = 0; k < n; ++k) {
      char32_t c;
      // Picks the UTF-8 length first, from one to four bytes. A uniform draw over all code points
      // would almost never give a one-byte character.
      switch (below(4)) {
        case 0:
          // Covers NUL, line breaks, quotes and backslashes, which the text form has to carry
          // through.
          c = static_cast<char32_t>(below(0x80));
          break;
        case 1:
          c = static_cast<char32_t>(0x80 + below(0x780));
          break;
        case 2:
          // Draws again when it hits a surrogate, 0xd800 to 0xdfff, since UTF-8 has no valid form
          // for those.
          do c = static_cast<char32_t>(0x800 + below(0x10000 - 0x800));
          while (c >= 0xd800 && c <= 0xdfff);
          break;
        default:
          // The largest result is 0x10000 + 0xfffff = 0x10ffff, the last Unicode code point.
          c = static_cast<char32_t>(0x10000 + below(0x100000));
          break;
      }
      append(s, c);
    }
    return s;
  }

  Leaf leaf() {
    Leaf l;
    l.f = f32();
    l.d = f64();
    l.s = text();
    if (below(2)) l.i = static_cast<std::int64_t>(bits());
    // The count is drawn once, when the loop starts, and then runs down to zero.
    for (std::size_t k = below(4); k > 0; --k) l.bytes.push_back(static_cast<std::uint8_t>(bits()));
    l.b = below(2);
    l.mode = static_cast<Mode>(below(3));
    return l;
  }

  Op op() {
    switch (below(5)) {
      case 0:
        return Nothing{};
      case 1:
        return Delay{f32()};
      case 2:
        return Put{leaf()};
      case 3: {
        // Braces evaluate their items from left to right, so the order of the two draws is fixed.
        Move m{text(), text(), std::nullopt};
        if (below(2)) m.gain = f32();
        return m;
      }
      default:
        return At{static_cast<std::int32_t>(bits()), static_cast<std::uint16_t>(bits())};
    }
  }

  Tree tree(int depth) {
    Tree t;
    for (std::size_t k = below(4); k > 0; --k) t.leaves.push_back(leaf());
    if (below(2)) t.best = leaf();
    for (std::size_t k = below(5); k > 0; --k) t.ops.push_back(op());
    // The value is drawn before the key, as the right side of an assignment is evaluated first. A
    // repeated key overwrites the earlier entry, so the map can end up smaller than the count
    // drawn.
    for (std::size_t k = below(3); k > 0; --k) t.counts[text()] = static_cast<std::int16_t>(bits());
    t.id = {bits(), text()};
    for (auto& x : t.small) x = static_cast<std::int8_t>(bits());
    // The depth falls by one per level and ends the recursion. With at most two kids each, tree(3)
    // has at most 1 + 2 + 4 + 8 = 15 nodes.
    if (depth > 0)
      for (std::size_t k = below(3); k > 0; --k) t.kids.push_back(tree(depth - 1));
    return t;
  }

 private:
  // Appends one code point as UTF-8: the lead byte marks the length and each later byte carries
  // six bits. For example 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
  static void append(std::string& s, char32_t c) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xc0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xe0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      s += static_cast<char>(0xf0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  std::mt19937_64 rng_;
};

TEST(RoundTrip, RandomTreesInBothLayouts) {
  // The fixed seed makes each run test the same 400 trees, so a failure can be repeated.
  Gen gen(1214);
  for (int i = 0; i < 400; ++i) {
    Tree t = gen.tree(3);
    auto compact = kvn::to_compact(t);
    ASSERT_TRUE(compact.has_value()) << compact.error();
    // Line breaks inside the random strings must therefore be written as escapes.
    ASSERT_EQ(compact->find('\n'), std::string::npos);
    auto back = kvn::from_text<Tree>(*compact);
    ASSERT_TRUE(back.has_value()) << back.error() << "\n" << *compact;
    // Compares inside ASSERT_TRUE so that a failure shows the text that was read.
    ASSERT_TRUE(*back == t) << *compact;

    auto pretty = kvn::to_pretty(t);
    ASSERT_TRUE(pretty.has_value()) << pretty.error();
    auto back2 = kvn::from_text<Tree>(*pretty);
    ASSERT_TRUE(back2.has_value()) << back2.error() << "\n" << *pretty;
    ASSERT_TRUE(*back2 == t) << *pretty;
  }
}

}  // namespace rt

namespace {

// Every value of a narrow integer type in one compact list, spelled as std::to_chars does.
template <class I>
void expect_standard_digits() {
  std::vector<I> all;
  std::string want = "[";
  for (std::int64_t v = std::numeric_limits<I>::min(); v <= std::numeric_limits<I>::max(); ++v) {
    all.push_back(static_cast<I>(v));
    char buf[24];
    // std::to_chars writes no terminator, so the returned pointer marks where the digits end.
    want.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    want += ',';
  }
  // Replaces the comma after the last value, as the compact form has none there.
  want.back() = ']';
  const auto text = kvn::to_compact(all);
  ASSERT_TRUE(text.has_value());
  // Shows only the first 80 characters, because a 16-bit type gives a list of 65536 numbers.
  EXPECT_TRUE(*text == want) << text->substr(0, 80);
  // A failed read falls back to an empty list, which cannot equal `all`, so it is reported as a
  // mismatch.
  EXPECT_EQ(kvn::from_text<std::vector<I>>(*text).value_or(std::vector<I>{}), all);
}

}  // namespace

TEST(IntegerLists, NarrowTypesWriteEveryValueInStandardDigits) {
  expect_standard_digits<std::int16_t>();
  expect_standard_digits<std::uint16_t>();
  expect_standard_digits<std::int8_t>();
  expect_standard_digits<std::uint8_t>();
}
