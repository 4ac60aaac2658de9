// The two layouts: compact (no whitespace) and pretty (one field or item per line).
#include <gtest/gtest.h>

#include "tests/kvn/records.hpp"
#include "tests/support/kvn_text.hpp"

namespace {

using kvn_text::compact;
using kvn_text::pretty;
using kvn_text::read;

// Pins the exact text of both layouts for records, lists, maps, tuples, variants and scalars.
// Pretty text indents by four spaces per level and ends each record field, list item and map entry
// with a comma and a line break, while tuples stay on one line. Two of the pretty texts are also
// read back and compared with the original value, so the reader must accept that whitespace and
// those trailing commas.
TEST(Layout, SetupRecordInBothForms) {
  // The target is given as a bare Curve but written as Some(LivePa): the optional around it shows
  // in the text.
  sample::Setup s{8.0f, 0.7f, 3.0f, sample::Curve::LivePa, 6.0f};
  EXPECT_EQ(compact(s),
            "(cycles:8.0,coherence_threshold:0.7,average_secs:3.0,target:Some(LivePa),bass_db:6.0)");
  EXPECT_EQ(pretty(s),
            "(\n"
            "    cycles: 8.0,\n"
            "    coherence_threshold: 0.7,\n"
            "    average_secs: 3.0,\n"
            "    target: Some(LivePa),\n"
            "    bass_db: 6.0,\n"
            ")");
}

TEST(Layout, RecordWithListOfTuples) {
  sample::AudioDevice d{"in-1", "Interface 1", 2, {{44100, 2}, {48000, 2}}};
  EXPECT_EQ(compact(d), R"((id:"in-1",name:"Interface 1",channels:2,by_rate:[(44100,2),(48000,2)]))");
  const std::string expected =
      "(\n"
      "    id: \"in-1\",\n"
      "    name: \"Interface 1\",\n"
      "    channels: 2,\n"
      "    by_rate: [\n"
      "        (44100, 2),\n"
      "        (48000, 2),\n"
      "    ],\n"
      ")";
  EXPECT_EQ(pretty(d), expected);
  EXPECT_EQ(read<sample::AudioDevice>(expected), d);
}

TEST(Layout, NestedRecordsAndPayloads) {
  sample::Bag bag;
  bag.numbers = {};
  bag.gains = {1.0f, -2.5f, 0.0f};
  bag.tag = {7, "x"};
  bag.counts = {{"a", 1}, {"b", 2}};
  // The optional and the record each add parentheses but share one indentation level, so pretty
  // text opens with "Some((" and closes with "))".
  bag.hello = sample::Hello{9, 0, 17};
  // These cover four variant shapes: a bare name, a payload that is itself a record and so gets
  // double parentheses, named fields inside a single pair, and positional values that stay on one
  // line.
  bag.commands = {sample::Start{}, sample::SetSettings{{9, 1, 2}}, sample::Store{"s", "n"},
                  sample::Pair{1, 2}};
  EXPECT_EQ(
      compact(bag),
      R"((numbers:[],gains:(1.0,-2.5,0.0),tag:(7,"x"),counts:{"a":1,"b":2},hello:Some((version:9,exe_mtime:0,pid:17)),)"
      R"(commands:[Start,SetSettings((version:9,exe_mtime:1,pid:2)),Store(source:"s",name:"n"),Pair(1,2)]))");
  const std::string expected =
      "(\n"
      "    numbers: [],\n"
      "    gains: (1.0, -2.5, 0.0),\n"
      "    tag: (7, \"x\"),\n"
      "    counts: {\n"
      "        \"a\": 1,\n"
      "        \"b\": 2,\n"
      "    },\n"
      "    hello: Some((\n"
      "        version: 9,\n"
      "        exe_mtime: 0,\n"
      "        pid: 17,\n"
      "    )),\n"
      "    commands: [\n"
      "        Start,\n"
      "        SetSettings((\n"
      "            version: 9,\n"
      "            exe_mtime: 1,\n"
      "            pid: 2,\n"
      "        )),\n"
      "        Store(\n"
      "            source: \"s\",\n"
      "            name: \"n\",\n"
      "        ),\n"
      "        Pair(1, 2),\n"
      "    ],\n"
      ")";
  EXPECT_EQ(pretty(bag), expected);
  EXPECT_EQ(read<sample::Bag>(expected), bag);
}

TEST(Layout, ListOfRecordsIndentsEachLevel) {
  // The second group is empty and stays "[]" on its line. The rate tuple lies four levels deep
  // (group, device, field, item), hence its 16 spaces.
  std::vector<std::vector<sample::AudioDevice>> groups = {{{"a", "A", 1, {{48000, 1}}}}, {}};
  EXPECT_EQ(pretty(groups),
            "[\n"
            "    [\n"
            "        (\n"
            "            id: \"a\",\n"
            "            name: \"A\",\n"
            "            channels: 1,\n"
            "            by_rate: [\n"
            "                (48000, 1),\n"
            "            ],\n"
            "        ),\n"
            "    ],\n"
            "    [],\n"
            "]");
}

TEST(Layout, EmptyValues) {
  EXPECT_EQ(compact(std::vector<int>{}), "[]");
  EXPECT_EQ(pretty(std::vector<int>{}), "[]");
  EXPECT_EQ(compact(std::string{}), "\"\"");
  EXPECT_EQ(pretty(std::map<std::string, int>{}), "{}");
  EXPECT_EQ(compact(std::monostate{}), "()");
  EXPECT_EQ(compact(std::optional<int>{}), "None");
  // std::unexpect builds the error alternative in place; expected values are written like an enum
  // with the variants Ok and Err.
  EXPECT_EQ(compact(std::expected<int, std::string>{std::unexpect, "no such project"}),
            R"(Err("no such project"))");
  EXPECT_EQ(compact(std::expected<int, std::string>{5}), "Ok(5)");
}

TEST(Layout, Integers) {
  EXPECT_EQ(compact(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  // The minimum is spelled as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit literal, and the minus sign is applied only afterwards.
  EXPECT_EQ(compact(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  // The 8-bit types are character types in C++, so these two lines make sure they come out as
  // numbers.
  EXPECT_EQ(compact(std::int8_t{-20}), "-20");
  EXPECT_EQ(compact(std::uint8_t{255}), "255");
}

}  // namespace
