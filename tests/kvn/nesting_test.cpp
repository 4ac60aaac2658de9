// The nesting budget stops deep input and deep values with the nesting message, not a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kvn/records.hpp"

namespace nest {

// Checks that nesting beyond the budget ends in an error result, both on reading and on writing. A
// Node holds a list of Nodes, so chain(n) builds a value n levels below its root for the writers,
// while the reading test repeats unclosed openings 100000 times.
struct Node {
  std::vector<Node> kids;
};
inline auto kvn_record(kvn::tag<Node>) { return kvn::record("Node", kvn::field("kids", &Node::kids)); }

Node chain(int depth) {
  Node n;
  Node* cur = &n;
  // Each list receives one child and is not grown again, so cur stays valid as it steps down.
  for (int i = 0; i < depth; ++i) cur = &cur->kids.emplace_back();
  return n;
}

TEST(Nesting, DeepInputFailsWithTheNestingMessage) {
  const std::string brackets(100000, '[');
  std::string records;
  for (int i = 0; i < 100000; ++i) records += "(kids:[";
  const std::string inputs[] = {
      "(extra:" + brackets,                  // skipped unknown field
      "(extra:" + std::string(100000, '('),  // skipped tuples
      "(extra:" + std::string(100000, '{'),  // skipped maps
      [] {
        std::string s = "(extra:";
        for (int i = 0; i < 100000; ++i) s += "Some(";
        return s;
      }(),
      [] {
        std::string s = "(extra:";
        for (int i = 0; i < 100000; ++i) s += "A(b:";
        return s;
      }(),
      records,  // typed records
  };
  for (const auto& text : inputs) {
    auto r = kvn::from_text<Node>(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().ends_with(": Exceeded the nesting limit of 128")) << r.error();
  }
  // The type has three list levels, so the fourth bracket stands where an int belongs; only
  // failure is asserted here, not the nesting message.
  auto deep_list = kvn::from_text<std::vector<std::vector<std::vector<int>>>>(brackets);
  EXPECT_FALSE(deep_list.has_value());
}

TEST(Nesting, ShallowValuesPassAndDeepValuesFailToWrite) {
  auto shallow = kvn::to_compact(chain(20));
  ASSERT_TRUE(shallow.has_value());
  EXPECT_TRUE(kvn::from_text<Node>(*shallow).has_value());

  for (auto write : {kvn::to_compact<Node>, kvn::to_pretty<Node>}) {
    auto deep = write(chain(1000));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "Exceeded the nesting limit of 128");
  }
}

}  // namespace nest
