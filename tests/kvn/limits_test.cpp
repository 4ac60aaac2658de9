// What one read may cost: texts that would decode to far more memory than their own size fail
// while reading, running out of memory is a read error, and the nesting budget is one rule for
// writing and reading, so whatever is written reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/kvn/budget.hpp"
#include "src/kvn/kvn.hpp"
#include "tests/support/allocations.hpp"

namespace limits {

// A record whose memory is large next to its shortest text, `()`.
struct Wide {
  std::string a, b, c, d;
  std::vector<int> e, f;
  std::optional<std::string> g;
};
inline auto kvn_record(kvn::tag<Wide>) {
  using kvn::field;
  return kvn::record("Wide", field("a", &Wide::a).or_default(), field("b", &Wide::b).or_default(),
                     field("c", &Wide::c).or_default(), field("d", &Wide::d).or_default(),
                     field("e", &Wide::e).or_default(), field("f", &Wide::f).or_default(),
                     field("g", &Wide::g));
}

std::string repeated(std::string_view open, std::string_view item, std::size_t times,
                     std::string_view close) {
  std::string s(open);
  s.reserve(open.size() + times * item.size() + close.size());
  for (std::size_t i = 0; i < times; ++i) s += item;
  s += close;
  return s;
}

constexpr std::size_t text_size = std::size_t{4} << 20;

template <class T>
void expect_refused_within_bound(const std::string& text) {
  SCOPED_TRACE(text.substr(0, 40));
  std::size_t peak = 0;
  std::expected<T, std::string> read;
  {
    test_support::Allocations counting;
    read = kvn::from_text<T>(text);
    peak = counting.peak();
  }
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().ends_with("The value needs more memory than its text allows")) << read.error();
  // Storage as allocated, and the old block of a list still held while it moves to a new one.
  EXPECT_LE(peak, kvn::detail::decoded_allowance(text.size()) * 3 / 2 + 4096)
      << "peak " << peak << " for " << text.size() << " bytes of text";
}

TEST(DecodedSize, TextsOfManySmallItemsFailWithinTheirBound) {
  expect_refused_within_bound<std::vector<std::string>>(repeated("[", "\"\",", text_size / 3, "]"));
  expect_refused_within_bound<std::vector<Wide>>(repeated("[", "(),", text_size / 3, "]"));
  expect_refused_within_bound<std::vector<std::vector<std::uint64_t>>>(
      repeated("[", "[],", text_size / 3, "]"));
  expect_refused_within_bound<std::map<std::int32_t, Wide>>([] {
    std::string s = "{";
    for (std::size_t i = 0; s.size() < text_size; ++i) s += std::to_string(i) + ":(),";
    return s + "}";
  }());
  // Skipped content builds nothing, so it is read in full.
  std::string skipped = repeated("(x:[", "\"\",", text_size / 3, "])");
  EXPECT_TRUE(kvn::from_text<Wide>(skipped).has_value());
}

TEST(DecodedSize, WrittenValuesOfTheSystemsShapesReadBack) {
  // Impulse responses, the densest lists the system writes: a million samples of two bytes.
  std::vector<std::int16_t> samples(1 << 20);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(i % 3 == 0 ? 0 : -1);
  auto text = kvn::to_compact(samples);
  ASSERT_TRUE(text.has_value());
  auto back = kvn::from_text<std::vector<std::int16_t>>(*text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, samples);

  // Names: a thousand short texts stay far inside the floor.
  std::vector<std::string> names(1000, "A");
  auto named = kvn::from_text<std::vector<std::string>>(*kvn::to_compact(names));
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_EQ(*named, names);
}

TEST(DecodedSize, RunningOutOfMemoryIsAReadError) {
  std::vector<std::vector<float>> value(64, std::vector<float>(1024, 0.5f));
  const std::string text = *kvn::to_compact(value);
  std::expected<std::vector<std::vector<float>>, std::string> read;
  {
    test_support::Allocations counting(64 << 10);
    read = kvn::from_text<std::vector<std::vector<float>>>(text);
  }
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().ends_with(": Not enough memory to read the value")) << read.error();
  // With room, the same text reads.
  EXPECT_EQ(kvn::from_text<std::vector<std::vector<float>>>(text), value);
}

// Values that nest one more level per step, in several shapes.
struct Node {
  std::vector<Node> kids;
};
inline auto kvn_record(kvn::tag<Node>) { return kvn::record("Node", kvn::field("kids", &Node::kids)); }

struct Leaf {};
struct Wrap;
using Tree = std::variant<Leaf, Wrap>;
struct Wrap {
  std::optional<std::vector<Tree>> inner;
};
constexpr auto kvn_variant(kvn::tag<Leaf>) { return kvn::unit<Leaf>("Leaf"); }
constexpr auto kvn_variant(kvn::tag<Wrap>) { return kvn::newtype("Wrap", &Wrap::inner); }

Node chain(int depth) {
  Node n;
  Node* cur = &n;
  for (int i = 0; i < depth; ++i) cur = &cur->kids.emplace_back();
  return n;
}

Tree wraps(int depth) {
  Tree t = Leaf{};
  for (int i = 0; i < depth; ++i) t = Wrap{std::vector<Tree>{std::move(t)}};
  return t;
}

template <class T>
void expect_one_rule(T (*make)(int)) {
  int deepest_written = -1;
  for (int depth = 0; depth < 140; ++depth) {
    const T value = make(depth);
    for (auto write : {kvn::to_compact<T>, kvn::to_pretty<T>}) {
      auto text = write(value);
      if (!text) {
        EXPECT_EQ(text.error(), "Exceeded the nesting limit of 128");
        continue;
      }
      deepest_written = depth;
      auto back = kvn::from_text<T>(*text);
      EXPECT_TRUE(back.has_value()) << "depth " << depth << ": " << back.error();
    }
  }
  // The budget is reached within the range, and anything deeper is refused on reading too.
  ASSERT_GE(deepest_written, 1);
  ASSERT_LT(deepest_written, 139);
}

TEST(Nesting, WhateverIsWrittenReadsBack) {
  expect_one_rule<Node>(chain);
  expect_one_rule<Tree>(wraps);
}

TEST(Nesting, OneLevelPastTheWriterFailsToRead) {
  // chain(63) spends 2 units per node and one for the innermost list: 127.
  auto last = kvn::to_compact(chain(63));
  ASSERT_TRUE(last.has_value());
  EXPECT_FALSE(kvn::to_compact(chain(64)).has_value());
  // The text of one node more, made by hand, is refused with the same message.
  std::string deeper = *last;
  const auto at = deeper.find("kids:[]");
  deeper.replace(at, 7, "kids:[(kids:[])]");
  auto read = kvn::from_text<Node>(deeper);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().ends_with(": Exceeded the nesting limit of 128")) << read.error();
}

}  // namespace limits
