// What the reader accepts beyond what the writer produces.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/kvn/records.hpp"
#include "tests/support/kvn_text.hpp"

namespace {

using kvn_text::read;
using sample::Command;
using sample::Hello;

TEST(Reader, ToleratesOrderCommentsTrailingCommasAndTypeNames) {
  // Each spelling below must read to this one value. The last spells pid as 0x1092, which is 4096
  // + 144 + 2 = 4242.
  const Hello expected{9, 1765584000, 4242};
  const char* texts[] = {
      "(version:9,exe_mtime:1765584000,pid:4242)",
      "(pid:4242,exe_mtime:1765584000,version:9,)",
      "Hello(version:9,exe_mtime:1765584000,pid:4242)",
      "Hello (version:9,exe_mtime:1765584000,pid:4242)",
      "\n// the engine\n(\n  version : 9 , /* protocol */\n\n  exe_mtime:1765584000,\n  pid:4242 // me\n)\n",
      "/* a /* nested */ comment */(version:9,exe_mtime:1765584000,pid:4242)",
      "\t\v\f\r\u0085\u200e\u200f\u2028\u2029(version:9,exe_mtime:1765584000,pid:4242)",
      "#![enable(explicit_struct_names)] Hello(version:9,exe_mtime:1765584000,pid:4242)",
      "#![type = \"Hello\"] #! [ schema = \"x\" ] (version:9,exe_mtime:1765584000,pid:4242)",
      "(r#version:9,exe_mtime:1765584000,pid:4242)",
      "(version:9u32,exe_mtime:1_765_584_000,pid:0x1092)",
  };
  // The text is streamed into the failure message because the loop reports the same line for each
  // spelling.
  for (const char* t : texts) EXPECT_EQ(read<Hello>(t), expected) << t;
}

TEST(Reader, SkipsUnknownFieldsOfAnyWellFormedValue) {
  // Closing marks inside texts must not end a value early. In `br##"x"#"##` the first `"#` has one
  // hash where two are needed, so the text goes on to `"##`.
  const char* unknown[] = {
      "(a:1,b:-2.5e3,c:0x1Fu8,d:b'x',e:'c',f:'\\n',g:\"s\",h:r#\"raw\"#,i:b\"bytes\\x00\",j:br\"raw\")",
      "(deep:(list:[(x:[1,2,[3]],y:{\"k\":(1,2)}),Foo,Bar(1),Baz(a:1,),Some(None),()],map:{1:2,\"a\":[]}))",
      "(n:[inf,-inf,NaN,+NaN,inff32,NaNf64,1_000.5,.5,1.,-0,true,false,None])",
      "(s:Hello(version:1),t:r#a.b,u:r#x(1))",
      "(v:(a /* note */ : 1, b // line\n : [b\"\\xff\", br##\"x\"#\"##, '\\u{e9}', 'é']))",
  };
  for (const char* fields : unknown) {
    // The unknown value stands before the known fields, so a skip that stops short or runs too far
    // also spoils the reading of `version`. A second unknown field, `last`, covers the end of the
    // record.
    std::string text = std::string("(extra:") + fields + ",version:9,exe_mtime:0,pid:1,last:[])";
    EXPECT_EQ(read<Hello>(text), (Hello{9, 0, 1})) << text;
  }
  // The same skipping applies inside the parentheses of a variant with named fields.
  EXPECT_EQ(read<Command>("Store(source:\"S\",name:\"N\",extra:[1,2])"), Command(sample::Store{"S", "N"}));
}

TEST(Reader, IntegerForms) {
  // The table reads as int64_t, so its values must fit that type. The last entry's digits alone
  // are one above INT64_MAX and fit only together with the minus sign.
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"-0", 0},       {"+5", 5},
      {"0x1F", 31},    {"0x1f", 31},
      {"0o17", 15},    {"0b101", 5},
      {"1_000", 1000}, {"1_0_", 10},
      {"-0x10", -16},  {"b'a'", 97},
      {"b'\\n'", 10},  {"b'\\x7f'", 127},
      {"7i64", 7},     {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(read<std::int64_t>(c.text), c.value) << c.text;
  // A minus sign is accepted for an unsigned type when the value is zero.
  EXPECT_EQ(read<std::uint8_t>("-0"), 0);
  EXPECT_EQ(read<std::uint32_t>("7u32"), 7u);
  EXPECT_EQ(read<std::uint8_t>("b'\\xff'"), 255);
  // This value is above INT64_MAX, so it cannot join the signed table.
  EXPECT_EQ(read<std::uint64_t>("18446744073709551615"), UINT64_MAX);
}

TEST(Reader, VariantPayloadForms) {
  EXPECT_EQ(read<Command>("SetDelay(3)"), Command(sample::SetDelay{3.0f}));
  EXPECT_EQ(read<Command>("SetDelay ( 2.5 , )"), Command(sample::SetDelay{2.5f}));
  EXPECT_EQ(read<Command>("Store(name:\"B\",source:\"A\")"), Command(sample::Store{"A", "B"}));
  EXPECT_EQ(read<Command>("SetSettings(Hello(version:1,exe_mtime:2,pid:3))"),
            Command(sample::SetSettings{{1, 2, 3}}));
  // With the extension on, the fields of the inner Hello may stand directly in the variant's
  // parentheses. The next check keeps the doubly wrapped form valid under the same extension.
  EXPECT_EQ(read<Command>("#![enable(unwrap_variant_newtypes)] SetSettings(version:1,exe_mtime:2,pid:3)"),
            Command(sample::SetSettings{{1, 2, 3}}));
  EXPECT_EQ(read<Command>("#![enable(unwrap_variant_newtypes)] SetSettings((version:1,exe_mtime:2,pid:3))"),
            Command(sample::SetSettings{{1, 2, 3}}));
  EXPECT_EQ(read<Command>("Pair(1,2,)"), Command(sample::Pair{1, 2}));
  EXPECT_EQ(read<sample::Curve>("LivePaB"), sample::Curve::LivePa);
  EXPECT_EQ(read<sample::Curve>("r#Flat"), sample::Curve::Flat);
}

// Two levels of optional tell `Some(None)`, an outer value holding an empty inner one, from a
// plain `None`.
TEST(Reader, OptionalValues) {
  using Opt = std::optional<std::optional<int>>;
  EXPECT_EQ(read<std::optional<int>>("Some(5)"), 5);
  EXPECT_EQ(read<std::optional<int>>("Some ( 5 , )"), 5);
  EXPECT_EQ(read<std::optional<int>>("None"), std::nullopt);
  EXPECT_EQ(read<std::optional<int>>("#![enable(implicit_some)] 5"), 5);
  EXPECT_EQ(read<std::optional<int>>("#![enable(implicit_some)] Some(5)"), 5);
  EXPECT_EQ(read<Opt>("Some(None)"), Opt(std::optional<int>()));
  // The extension fills in both levels, so a bare 5 stands for Some(Some(5)).
  EXPECT_EQ(read<Opt>("#![enable(implicit_some)] 5"), Opt(5));
  // `target` is left out of the text and reads as empty instead of failing as a missing field.
  EXPECT_EQ(read<sample::Setup>("(cycles:1,coherence_threshold:2,average_secs:3,bass_db:4)").target,
            std::nullopt);
}

// The payload is itself a tuple, so the plain form needs two pairs of parentheses, one for the
// variant and one for the pair.
struct Rate {
  std::pair<std::uint32_t, std::uint16_t> value;
  bool operator==(const Rate&) const = default;
};
constexpr auto kvn_variant(kvn::tag<Rate>) { return kvn::newtype("Rate", &Rate::value); }

TEST(Reader, UnwrappedTuplePayload) {
  using Msg = std::variant<Rate>;
  const Msg rate = Rate{{48000, 2}};
  EXPECT_EQ(kvn_text::compact(rate), "Rate((48000,2))");
  EXPECT_EQ(read<Msg>("Rate((48000,2))"), rate);
  EXPECT_EQ(read<Msg>("#![enable(unwrap_variant_newtypes)] Rate(48000,2)"), rate);
  EXPECT_EQ(read<Msg>("#![enable(unwrap_variant_newtypes)] Rate((48000,2))"), rate);
  // Without the extension a second `(` must follow the first. The variant's own `(` is column 5,
  // and the span ends at column 6, where the 4 stands.
  EXPECT_EQ(kvn_text::read_error<Msg>("Rate(48000,2)"), "1:5-1:6: Expected opening `(`");
  // `Stop` fills columns 1 to 4, so the end of the span, 1:5, is one past its last character.
  EXPECT_EQ(kvn_text::read_error<Msg>("Stop"),
            "1:1-1:5: Unexpected enum variant named `Stop`, expected `Rate` instead");
}

struct Meters {
  float value{};
  bool operator==(const Meters&) const = default;
};
// The member is given without a name, so the text holds the value alone, as in `(2.5)`.
inline auto kvn_record(kvn::tag<Meters>) { return kvn::tuple_record("Meters", &Meters::value); }

TEST(Reader, RecordsWithUnnamedFields) {
  EXPECT_EQ(kvn_text::compact(Meters{2.5f}), "(2.5)");
  EXPECT_EQ(read<Meters>("(2.5)"), Meters{2.5f});
  EXPECT_EQ(read<Meters>("Meters(2.5,)"), Meters{2.5f});
  EXPECT_EQ(read<Meters>("#![enable(unwrap_newtypes)] 2.5"), Meters{2.5f});
  EXPECT_EQ(kvn_text::read_error<Meters>("()"),
            "1:1-1:2: Expected tuple struct `Meters` with 1 element but found zero elements");
}

// Integer lists are read in place while their items stand as the writer writes them. Anything
// else in the middle of a long list reads as the same items read one by one (here as optional
// values, which never take that path, on the second line): the same values, or the same error at
// the same place.
TEST(Reader, IntegerListsReadAsTheirItemsDoOneByOne) {
  std::string items;
  // The items spread over the whole int16_t range: i = 0 gives -32768 and i = 1 gives 7919 - 32768
  // = -24849. Each ends in a comma, so the damage starts as a fresh item.
  for (int i = 0; i < 3000; ++i) items += std::to_string((i * 7919) % 65536 - 32768) + ",";
  // Turns "2:9-2:10: text" into "1:9-1:10: text". Columns need no change, since the list starts
  // its line in both texts. The search for the dash is held to the part before the message, so a
  // "-2:" in the message is left alone.
  const auto first_line = [](std::string error) {
    // "2:c-2:d: message" as it stands on the first line.
    const std::size_t message = error.find(": ");
    if (error.starts_with("2:")) error[0] = '1';
    if (const std::size_t dash = error.find("-2:"); dash < message) error[dash + 1] = '1';
    return error;
  };
  // The empty damage is the undamaged list. "5" has no comma and runs into the closing item as
  // `5-7]`, while "5]" closes the list early and leaves `-7]` behind it.
  for (const std::string_view damage :
       {"", "32767,-32768,", "32768,", "-32769,", "+5,", "-0,", "007,", " 6 ,", "/* c */7,", "8 9,", "1.5,",
        "0x10,", "99999999999999999999,", "1234567890123456789,", "-,", ",", "10_0,", "5", "5]"}) {
    const std::string text = "[" + items + std::string(damage) + "-7]";
    const auto in_place = kvn::from_text<std::vector<std::int16_t>>(text);
    const auto one_by_one =
        kvn::from_text<std::vector<std::optional<std::int16_t>>>("#![enable(implicit_some)]\n" + text);
    // Must stop the test on a mismatch, because the code below takes both errors or both values.
    ASSERT_EQ(in_place.has_value(), one_by_one.has_value()) << damage;
    if (!in_place) {
      EXPECT_EQ(first_line(one_by_one.error()), in_place.error()) << damage;
      continue;
    }
    ASSERT_EQ(in_place->size(), one_by_one->size()) << damage;
    for (std::size_t i = 0; i < in_place->size(); ++i) ASSERT_EQ((*one_by_one)[i], (*in_place)[i]) << damage << i;
  }
}

}  // namespace
