// Lists whose items are written and read side by side give exactly the text, the values and the
// errors of the same list done in turn: the record `Big` is read side by side, its twin `Plain`
// (same fields) in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/kvn/kvn.hpp"

namespace side {

template <int Kind>
struct Item {
  std::string name;
  std::vector<std::int16_t> samples;
  std::vector<float> values;
  std::vector<std::vector<std::int32_t>> nested;
  friend bool operator==(const Item&, const Item&) = default;
};
template <int Kind>
auto kvn_record(kvn::tag<Item<Kind>>) {
  using kvn::field;
  using I = Item<Kind>;
  return kvn::record("Item", field("name", &I::name), field("samples", &I::samples),
                     field("values", &I::values), field("nested", &I::nested).or_default());
}
using Big = Item<0>;
using Plain = Item<1>;
constexpr bool kvn_side_by_side(kvn::tag<Big>) { return true; }

struct Show {
  std::vector<Big> items;
  std::uint32_t version = 1;
  friend bool operator==(const Show&, const Show&) = default;
};
inline auto kvn_record(kvn::tag<Show>) {
  return kvn::record("Show", kvn::field("items", &Show::items), kvn::field("version", &Show::version));
}
struct PlainShow {
  std::vector<Plain> items;
  std::uint32_t version = 1;
};
inline auto kvn_record(kvn::tag<PlainShow>) {
  return kvn::record("Show", kvn::field("items", &PlainShow::items), kvn::field("version", &PlainShow::version));
}

// Enough items (names with quotes, brackets and commas among them) to pass the side-by-side
// threshold several times over.
std::vector<Plain> plain_items(int count) {
  std::vector<Plain> out;
  for (int i = 0; i < count; ++i) {
    Plain p;
    p.name = "trace \"" + std::to_string(i) + "\" [L, R] (\\)";
    for (int s = 0; s < 4000; ++s) p.samples.push_back(static_cast<std::int16_t>((s * 7919 + i) % 65536 - 32768));
    for (int s = 0; s < 300; ++s) p.values.push_back(static_cast<float>(s) / 7.0f + static_cast<float>(i));
    p.nested = {{i, -i}, {}, {1, 2, 3}};
    out.push_back(std::move(p));
  }
  return out;
}

Show big_show(const std::vector<Plain>& items) {
  Show s;
  for (const Plain& p : items) s.items.push_back({p.name, p.samples, p.values, p.nested});
  return s;
}

TEST(SideBySide, WritesTheTextOfTheListInTurnAndReadsItBack) {
  const auto items = plain_items(80);
  const PlainShow plain{items, 3};
  const Show big = [&] {
    Show s = big_show(items);
    s.version = 3;
    return s;
  }();
  const auto text = kvn::to_compact(big);
  ASSERT_TRUE(text);
  ASSERT_GT(text->size(), std::size_t{1} << 20);
  EXPECT_EQ(*text, *kvn::to_compact(plain));
  EXPECT_EQ(*kvn::to_pretty(big), *kvn::to_pretty(plain));
  // Handed on piece by piece as it is written: the same text, in item-sized pieces.
  std::string joined;
  std::size_t pieces = 0;
  ASSERT_TRUE(kvn::to_compact(big, [&](std::string_view piece) {
    joined += piece;
    ++pieces;
  }));
  EXPECT_TRUE(joined == *text);
  EXPECT_GT(pieces, items.size());

  const auto read = kvn::from_text<Show>(*text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, big);
  // Whitespace, a trailing comma and a small list read the same.
  const auto pretty = kvn::from_text<Show>(*kvn::to_pretty(big));
  ASSERT_TRUE(pretty) << pretty.error();
  EXPECT_EQ(*pretty, big);
  std::string trailing = *text;
  trailing.insert(trailing.find("],version"), ", \n");
  EXPECT_EQ(kvn::from_text<Show>(trailing), big);
  const Show small = big_show(plain_items(2));
  EXPECT_EQ(kvn::from_text<Show>(*kvn::to_compact(small)), small);
}

TEST(SideBySide, AnItemThatCannotBeWrittenFailsTheWholeText) {
  Show big = big_show(plain_items(40));
  big.items[25].name = "bad \xff text";
  const auto whole = kvn::to_compact(big);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error(), kvn::to_compact(big.items[25]).error());
  std::string passed;
  const auto piecewise = kvn::to_compact(big, [&](std::string_view piece) { passed += piece; });
  ASSERT_FALSE(piecewise);
  EXPECT_EQ(piecewise.error(), whole.error());
  // Only items before the bad one were handed on.
  std::size_t items = 0;
  for (std::size_t at = passed.find("(name:"); at != std::string::npos; at = passed.find("(name:", at + 1)) ++items;
  EXPECT_LE(items, 25u);
}

// Each damage, somewhere in the middle of a long list, gives the error of the reading in turn
// (or reads the same where the reading in turn accepts it).
TEST(SideBySide, DamagedListsReadAsTheyDoInTurn) {
  const std::string good = *kvn::to_compact(PlainShow{plain_items(60), 1});
  const std::size_t middle = good.find("(name:", good.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  struct Case {
    const char* what;
    std::string text;
  };
  const auto at_middle = [&](std::string_view insert, std::size_t drop = 0) {
    std::string t = good;
    t.replace(middle, drop, insert);
    return t;
  };
  const std::size_t sample = good.find("samples:[", middle) + 9;
  const std::string bad_sample = [&] {
    std::string t = good;
    t.insert(sample, "x");
    return t;
  }();
  // Empty lists take far more memory than their three bytes of text.
  const std::string wide = [&] {
    std::vector<Plain> items = plain_items(20);
    for (Plain& p : items) p.nested.assign(20000, {});
    return *kvn::to_compact(PlainShow{items, 1});
  }();
  const std::vector<Case> cases = {
      {"bad number in an item", bad_sample},
      {"comment between items", at_middle("/* a note, with [brackets] */ ")},
      {"line comment between items", at_middle("// a note\n")},
      {"empty item", at_middle(",")},
      {"missing comma", at_middle("", 0).replace(middle - 1, 1, " ")},
      {"unknown field", at_middle("").replace(middle + 1, 0, "extra:[1,(2,3)],")},
      {"raw text as a name", at_middle("(name:r#\"x\"y\"#,ignored:", 6)},
      {"unclosed list", good.substr(0, good.find("],version"))},
      {"stray closing bracket", at_middle(")")},
      {"more memory than the text allows", wide},
      {"too deep", at_middle("").replace(good.find("nested:[", middle) + 8, 0, std::string(200, '['))},
  };
  for (const Case& c : cases) {
    const auto side = kvn::from_text<Show>(c.text);
    const auto turn = kvn::from_text<PlainShow>(c.text);
    ASSERT_EQ(side.has_value(), turn.has_value()) << c.what;
    if (!side) {
      EXPECT_EQ(side.error(), turn.error()) << c.what;
    } else {
      ASSERT_EQ(side->items.size(), turn->items.size()) << c.what;
      for (std::size_t i = 0; i < side->items.size(); ++i) {
        EXPECT_EQ(side->items[i].name, turn->items[i].name) << c.what;
        EXPECT_EQ(side->items[i].samples, turn->items[i].samples) << c.what;
      }
    }
  }
}

// A list scanned as its text arrives, cut anywhere (inside a text, an escape or between
// brackets), finds the items, the end and the refusals of scanning it whole.
TEST(SideBySide, ItemsFoundAsTheTextArrivesAreThoseOfTheWholeText) {
  using kvn::detail::ItemScan;
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  const std::string_view lists[] = {
      R"((a:"x],\"y,"),[1,(2,3)],{"k":[4]}],tail)",
      R"("\\",")(",(b:["]"]) ,])",
      R"(1,2,3)",                      // not closed yet
      R"((a:1),/* note */(b:2)])",     // refused at the comment
      R"((a:r"raw"),(b:2)])",          // refused at the raw text
      R"((a:1)),(b:2)])",              // refused at the stray bracket
  };
  for (const std::string_view list : lists) {
    Spans whole_spans;
    ItemScan whole{0, 0};
    const auto whole_state = whole.scan(list, whole_spans, 100);
    for (std::size_t step = 1; step <= 5; ++step) {
      Spans spans;
      ItemScan scan{0, 0};
      auto state = ItemScan::State::more;
      for (std::size_t cut = step; state == ItemScan::State::more; cut += step) {
        state = scan.scan(list.substr(0, std::min(cut, list.size())), spans, 100);
        if (cut >= list.size()) break;
      }
      EXPECT_EQ(state, whole_state) << list << " in steps of " << step;
      EXPECT_EQ(spans, whole_spans) << list << " in steps of " << step;
      if (state == ItemScan::State::closed) {
        EXPECT_EQ(scan.at, whole.at) << list;
      }
    }
  }
}

// Items read ahead are taken only where the reading finds them at the same span, under the
// same nesting budget: a planted item shows which were taken.
TEST(SideBySide, ItemsReadAheadAreTakenOnlyWhereTheyStand) {
  const std::string text = *kvn::to_compact(big_show(plain_items(60)));
  const auto plain = kvn::from_text<Show>(text);
  ASSERT_TRUE(plain);
  kvn::detail::Reader head(text);
  ASSERT_TRUE(head.begin());
  ASSERT_TRUE(head.expect('(', ""));
  std::string_view key;
  ASSERT_TRUE(head.name(key) && head.expect(':', "") && head.spend() && head.expect('[', ""));
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const std::size_t at = head.offset(), end = head.split_items(spans, 1000);
  ASSERT_NE(end, 0u);
  ASSERT_EQ(spans.size(), 60u);
  const auto planted = [&](int budget, std::size_t shift, std::size_t found_at = 0) {
    kvn::ReadAhead<Big> ahead;
    ahead.budget = budget;
    ahead.at = found_at;
    ahead.end = found_at == 0 ? 0 : end;
    for (const auto& [from, to] : spans) ahead.items.push_back({from, to, std::nullopt, 0, false});
    ahead.items[3] = {spans[3].first + shift, spans[3].second, Big{"planted", {}, {}, {}}, 0, false};
    return ahead;
  };
  const int budget = head.mark().budget;
  // Found by the reading's own scan, or by the one ahead (the list's end with them).
  for (auto right : {planted(budget, 0), planted(budget, 0, at)}) {
    auto read = kvn::from_text<Show>(text, right);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->items[3].name, "planted");
    EXPECT_TRUE(right.items[3].used);
    read->items[3] = plain->items[3];
    EXPECT_EQ(*read, *plain);
  }

  for (auto ahead : {planted(budget, 1), planted(budget - 1, 0), planted(budget - 1, 0, at)}) {
    auto again = kvn::from_text<Show>(text, ahead);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *plain);
    EXPECT_FALSE(ahead.items[3].used);
  }
}

}  // namespace side
