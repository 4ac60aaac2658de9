// Each way of declaring a type's text form, written and read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/kvn/kvn.hpp"
#include "tests/support/kvn_text.hpp"

namespace demo {

struct Hello {
  std::uint32_t version{};
  std::uint64_t exe_mtime{};
  std::uint32_t pid{};
  bool operator==(const Hello&) const = default;
};
// Found through the namespace of the type inside the tag, so the description has to stand in demo
// beside its type. The order of the fields here is the order in which they are written.
inline auto kvn_record(kvn::tag<Hello>) {
  return kvn::record("Hello", kvn::field("version", &Hello::version),
                     kvn::field("exe_mtime", &Hello::exe_mtime), kvn::field("pid", &Hello::pid));
}

enum class Curve { Flat, LivePa };
// An alias counts for reading only: LivePaB is accepted, but LivePa is what gets written.
constexpr auto kvn_enum(kvn::tag<Curve>) {
  return kvn::enumeration<Curve>("Curve")
      .variant(Curve::Flat, "Flat")
      .variant(Curve::LivePa, "LivePa")
      .alias("LivePaB", Curve::LivePa);
}

struct Start {
  bool operator==(const Start&) const = default;
};
struct SetDelay {
  float ms{};
  bool operator==(const SetDelay&) const = default;
};
struct Open {
  std::string name;
  bool operator==(const Open&) const = default;
};
// The struct's name and its name in the text differ: the variant is written as Hello, and Greet
// never appears in the text.
struct Greet {
  Hello hello;
  bool operator==(const Greet&) const = default;
};
struct Store {
  std::string source;
  std::string name;
  bool operator==(const Store&) const = default;
};
struct Name {
  int a{};
  int b{};
  bool operator==(const Name&) const = default;
};
// Each alternative picks its own form: a bare name, a name around one value, named fields or
// values by position.
constexpr auto kvn_variant(kvn::tag<Start>) { return kvn::unit<Start>("Start"); }
constexpr auto kvn_variant(kvn::tag<SetDelay>) { return kvn::newtype("SetDelay", &SetDelay::ms); }
constexpr auto kvn_variant(kvn::tag<Open>) { return kvn::newtype("Open", &Open::name); }
// The one value is itself a record, which gives the double brackets in
// Hello((version:9,exe_mtime:0,pid:17)).
constexpr auto kvn_variant(kvn::tag<Greet>) { return kvn::newtype("Hello", &Greet::hello); }
inline auto kvn_variant(kvn::tag<Store>) {
  return kvn::named("Store", kvn::field("source", &Store::source), kvn::field("name", &Store::name));
}
constexpr auto kvn_variant(kvn::tag<Name>) { return kvn::unnamed("Name", &Name::a, &Name::b); }

using Command = std::variant<Start, SetDelay, Open, Greet, Store, Name>;
// The order of the alternatives in the variant is also the order in which an error lists the
// expected names.
constexpr auto kvn_enum(kvn::tag<Command>) { return kvn::variant_enum<Command>("Command"); }

struct Parts {
  bool eq = true;
  bool zone_eq = true;
  bool air = true;
  bool flipped = false;
  int legacy = 0;
  std::optional<Curve> target = Curve::Flat;
  bool operator==(const Parts&) const = default;
};
// eq is the one field that must be present. A missing zone_eq takes the value given here, a
// missing air the true set in the struct, and a missing target becomes empty rather than the
// struct's Flat. flipped is written only when true, and legacy is read but not written.
inline auto kvn_record(kvn::tag<Parts>) {
  return kvn::record("Parts", kvn::field("eq", &Parts::eq),
                     kvn::field("zone_eq", &Parts::zone_eq).when_missing(true),
                     kvn::field("air", &Parts::air).or_default(),
                     kvn::field("flipped", &Parts::flipped).write_if([](bool f) { return f; }),
                     kvn::field("legacy", &Parts::legacy).read_only(), kvn::field("target", &Parts::target));
}

// A record that checks itself after reading and before writing.
struct Range {
  float lo{};
  float hi{};
};
inline auto kvn_record(kvn::tag<Range>) {
  return kvn::record("Range", kvn::field("lo", &Range::lo), kvn::field("hi", &Range::hi))
      .check([](const Range& r) -> std::expected<void, std::string> {
        // Equal ends pass; only lo above hi is refused.
        if (r.lo > r.hi) return std::unexpected(std::string("lo above hi"));
        return {};
      });
}

// A field that older texts hold as a plain value instead of Some(...).
struct Legacy {
  std::optional<int> gain;
  int keep{};
};
// A plain 5 is read into the optional, an absent field leaves it empty, and writing skips the
// field even when it holds a value.
inline auto kvn_record(kvn::tag<Legacy>) {
  return kvn::record("Legacy", kvn::field("gain", &Legacy::gain).read_only_bare(),
                     kvn::field("keep", &Legacy::keep));
}

// A type with a reader of its own: a level given as a number or as `Off`.
struct Level {
  std::optional<float> db;
  bool operator==(const Level&) const = default;
};
// Still needed beside the reader below, because writing goes by this description.
inline auto kvn_record(kvn::tag<Level>) { return kvn::tuple_record("Level", &Level::db); }
// Returning false reports a failed read. The number goes into a local first, so out is changed
// only after the read has succeeded.
inline bool kvn_read(kvn::tag<Level>, kvn::detail::Reader& r, Level& out) {
  if (!r.ws()) return false;
  if (r.keyword("Off")) return out.db.reset(), true;
  float db{};
  if (!kvn::detail::read_value(r, db)) return false;
  out.db = db;
  return true;
}

// A name that cannot be written, and names that need the raw form.
struct Odd {
  int x{};
};
inline auto kvn_record(kvn::tag<Odd>) { return kvn::record("Odd", kvn::field("x y", &Odd::x)); }
struct Raw {
  int t{};
  int dotted{};
  int digit{};
  bool operator==(const Raw&) const = default;
};
// None of the three is a plain identifier: one is the word true, one has a dot and a dash, one
// starts with a digit. Each is written with r# in front.
inline auto kvn_record(kvn::tag<Raw>) {
  return kvn::record("Raw", kvn::field("true", &Raw::t), kvn::field("a.b-c", &Raw::dotted),
                     kvn::field("1st", &Raw::digit));
}

}  // namespace demo

namespace {

using kvn_text::compact;
using kvn_text::read;
using kvn_text::read_error;

TEST(Declare, RecordRoundTrip) {
  demo::Hello h{9, 1765584000, 4242};
  EXPECT_EQ(compact(h), "(version:9,exe_mtime:1765584000,pid:4242)");
  // Fields in another order and the type's name in front are both accepted, though neither is ever
  // written.
  EXPECT_EQ(read<demo::Hello>("Hello(pid:4242,version:9,exe_mtime:1765584000)"), h);
}

TEST(Declare, VariantForms) {
  const std::vector<std::pair<demo::Command, std::string>> cases = {
      {demo::Start{}, "Start"},
      {demo::SetDelay{1.25f}, "SetDelay(1.25)"},
      {demo::Open{"Show A"}, "Open(\"Show A\")"},
      {demo::Greet{{9, 0, 17}}, "Hello((version:9,exe_mtime:0,pid:17))"},
      {demo::Store{"a", "b"}, "Store(source:\"a\",name:\"b\")"},
      {demo::Name{1, 2}, "Name(1,2)"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(compact(value), text);
    EXPECT_EQ(read<demo::Command>(text), value) << text;
  }
  // The record inside the variant may carry its own type name too, so the first Hello is the
  // variant and the second the record.
  EXPECT_EQ(read<demo::Command>("Hello(Hello(version:9,exe_mtime:0,pid:17))"),
            demo::Command(demo::Greet{{9, 0, 17}}));
  // The position is that of the closing bracket, column 17, since only there is it certain that
  // name will not follow.
  EXPECT_EQ(read_error<demo::Command>("Store(source:\"a\")"),
            "1:17-1:18: Unexpected missing field named `name` in `Store`");
  // Variant names are case-sensitive. The span covers the five letters of the wrong name, and the
  // list gives the names used in the text, so Hello rather than Greet.
  EXPECT_EQ(read_error<demo::Command>("start"),
            "1:1-1:6: Unexpected variant named `start` in enum `Command`, expected one of `Start`, "
            "`SetDelay`, `Open`, `Hello`, `Store`, or `Name` instead");
}

TEST(Declare, EnumWithAlias) {
  EXPECT_EQ(compact(demo::Curve::LivePa), "LivePa");
  EXPECT_EQ(read<demo::Curve>("LivePaB"), demo::Curve::LivePa);
  // The alias is listed among the expected names, as it would have been accepted.
  EXPECT_EQ(read_error<demo::Curve>("Pink"),
            "1:1-1:5: Unexpected variant named `Pink` in enum `Curve`, expected one of `Flat`, `LivePa`, or "
            "`LivePaB` instead");
}

TEST(Declare, FieldPolicies) {
  demo::Parts p;
  // Set to something other than its default, to show that legacy stays out of the text whatever it
  // holds.
  p.legacy = 5;
  EXPECT_EQ(compact(p), "(eq:true,zone_eq:true,air:true,target:Some(Flat))");
  p.flipped = true;
  EXPECT_EQ(compact(p), "(eq:true,zone_eq:true,air:true,flipped:true,target:Some(Flat))");

  // air, flipped and target are left out, so their checks below show what each policy fills in.
  auto q = read<demo::Parts>("(eq:false,zone_eq:false,legacy:3)");
  EXPECT_FALSE(q.eq);
  EXPECT_FALSE(q.zone_eq);
  EXPECT_TRUE(q.air);
  EXPECT_FALSE(q.flipped);
  EXPECT_EQ(q.legacy, 3);
  EXPECT_EQ(q.target, std::nullopt);
  EXPECT_EQ(read_error<demo::Parts>("(zone_eq:true)"),
            "1:14-1:15: Unexpected missing field named `eq` in `Parts`");
}

TEST(Declare, RecordCheckRunsOnReadAndWrite) {
  EXPECT_EQ(read<demo::Range>("(lo:1,hi:2)").hi, 2.0f);
  // The check runs once the whole record has been read, so its error points at the closing bracket
  // in column 11. On writing, the same message comes without a position.
  EXPECT_EQ(read_error<demo::Range>("(lo:2,hi:1)"), "1:11-1:12: lo above hi");
  auto written = kvn::to_compact(demo::Range{3, 1});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "lo above hi");
}

TEST(Declare, BareOptionalIsReadButNotWritten) {
  EXPECT_EQ(read<demo::Legacy>("(gain:5,keep:1)").gain, 5);
  EXPECT_EQ(read<demo::Legacy>("(keep:1)").gain, std::nullopt);
  EXPECT_EQ(compact(demo::Legacy{7, 1}), "(keep:1)");
}

TEST(Declare, CustomReaderReplacesTheDescribedOne) {
  EXPECT_EQ(read<demo::Level>("Off"), demo::Level{});
  EXPECT_EQ(read<demo::Level>("-3.5"), demo::Level{-3.5f});
  // The type's own reader is used for list elements too, so Off and a plain number can be mixed.
  EXPECT_EQ(read<std::vector<demo::Level>>("[Off, 2]"), (std::vector<demo::Level>{{}, {2.0f}}));
  EXPECT_EQ(compact(demo::Level{-3.5f}), "(Some(-3.5))");  // writing still follows the description
}

TEST(Declare, RawNamesAreWrittenAndRead) {
  EXPECT_EQ(compact(demo::Raw{1, 2, 3}), "(r#true:1,r#a.b-c:2,r#1st:3)");
  EXPECT_EQ(read<demo::Raw>("(r#1st:3,r#true:1,r#a.b-c:2)"), (demo::Raw{1, 2, 3}));
  // The error gives the field in its raw form, just as it would have to be typed.
  EXPECT_EQ(read_error<demo::Raw>("(r#true:1,r#a.b-c:2)"),
            "1:20-1:21: Unexpected missing field named `r#1st` in `Raw`");
}

TEST(Declare, NamesThatCannotBeWrittenFail) {
  // The bad name can be declared without trouble; it comes out as an error only when a value is
  // written.
  auto written = kvn::to_compact(demo::Odd{});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Invalid identifier \"x y\"");
}

}  // namespace
