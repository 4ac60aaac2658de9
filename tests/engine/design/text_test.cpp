// The design records in their exact text form: field order, missing fields, accepted names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "tests/engine/eqfit/text_check.hpp"

namespace {

using namespace engine::design;
using engine::eqfit::Band;
using engine::eqfit::BandKind;
using engine::eqfit::Shaping;
using engine::eqfit::ShapingModel;
using namespace kvn_text;

// The filter of a new strip as text. It serves as valid input for the required filters and as the
// expected output for a fresh strip.
const std::string filter_text = "(on:false,kind:LinkwitzRiley,slope_db:24,hz:100.0)";

// A strip with every field away from its default.
Source busy_strip() {
  // Has to stay in step with busy_text below, field by field. Because the values differ from the
  // defaults, a field that is not written or not read back cannot pass unnoticed.
  Source s = Source::make("Main L");
  s.gain_db = -3.5f;
  s.delay_ms = 1.25f;
  s.invert = true;
  s.hp = {true, FilterKind::Butterworth, 12, 80.0f};
  s.lp = {true, FilterKind::GalileoLp, 24, 16000.0f};
  s.shaping = {true, ShapingModel::Callisto, {1, 2, 3, 4, 5}, {62, 250, 1000, 4000}, {12, 12, 12, 12}};
  s.bands = {{120.0f, -4.0f, 3.0f, true, BandKind::Peak}};
  s.q_as = QConv::Wing;
  s.shelves = false;
  s.peq = false;
  s.zones = {{"Seat 1",
              {{2500.0f, 1.5f, 1.0f, false, BandKind::LowShelf}},
              false,
              {true, 80.0f, 25.5f, {9000.0f, 2.5f, 0.7f, true, BandKind::HighShelf}}}};
  s.split_hz = 800.0f;
  s.routes = {{"Seat 1", {true, false, true, false, true, false, true}, Wing{"ch.3"}}};
  s.reflect_trust = 0.5f;
  s.reflect_shown = false;
  return s;
}

// Floats always carry a decimal point while slopes are plain integers, and an optional value that
// is present is wrapped in Some. Adjacent literals join without a gap, so the zone split over two
// of them still reads "Seat 1".
const std::string busy_text =
    "(name:\"Main L\",gain_db:-3.5,delay_ms:1.25,invert:true,"
    "hp:(on:true,kind:Butterworth,slope_db:12,hz:80.0),lp:(on:true,kind:GalileoLp,slope_db:24,hz:16000.0),"
    "shaping:(on:true,model:Callisto,gain_db:(1.0,2.0,3.0,4.0,5.0),hz:(62.0,250.0,1000.0,4000.0),"
    "slope_db:(12,12,12,12)),"
    "bands:[(hz:120.0,gain_db:-4.0,q:3.0,on:true,kind:Peak)],q_as:Wing,shelves:false,peq:false,"
    "zones:[(position:\"Seat 1\",bands:[(hz:2500.0,gain_db:1.5,q:1.0,on:false,kind:LowShelf)],peq:false,"
    "air:(on:true,strength_pct:80.0,distance_m:Some(25.5),band:(hz:9000.0,gain_db:2.5,q:0.7,on:true,"
    "kind:HighShelf)))],"
    "split_hz:800.0,"
    "routes:[(zone:\"Seat "
    "1\",parts:(eq:true,zone_eq:false,air:true,hp:false,lp:true,delay:false,polarity:true),"
    "dest:Wing(\"ch.3\"))],"
    "reflect_trust:0.5,reflect_shown:false)";

// The required fields of a strip, in order, as a text with one of them left out.
std::string strip_without(const std::string& left_out) {
  // An empty argument matches no field name and so gives the complete text. The numbers are
  // written as integers, which the reader takes for floats.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"name", "\"A\""},   {"gain_db", "0"},    {"delay_ms", "0"},
      {"invert", "false"}, {"hp", filter_text}, {"lp", filter_text},
  };
  // The size test asks whether a field has already been written. That way the text has no leading
  // comma even when `name`, the first field, is the one left out.
  std::string out = "(";
  for (const auto& [name, value] : fields)
    if (name != left_out) out += (out.size() > 1 ? "," : "") + name + ":" + value;
  return out + ")";
}

// Compares the compact form with a literal, then reads back both the compact and the pretty form.
// A round trip alone would miss a change of order or of a name made in writer and reader alike.
TEST(DesignText, StripWrittenInFieldOrderAndReadBack) {
  const Source busy = busy_strip();
  EXPECT_EQ(compact(busy), busy_text);
  EXPECT_EQ(read<Source>(busy_text), busy);
  EXPECT_EQ(read<Source>(pretty(busy)), busy);

  // Every field is written, whatever its value: a new strip's filter as the file shows it.
  const std::string fresh = compact(Source::make("A"));
  // The neighbouring names are part of the search, so it pins the place of the two filters in the
  // strip as well as their text.
  EXPECT_NE(fresh.find(",hp:" + filter_text + ",lp:" + filter_text + ",shaping:"), std::string::npos)
      << fresh;
  EXPECT_NE(fresh.find(",zones:[],split_hz:1000.0,routes:[],reflect_trust:1.0,reflect_shown:true)"),
            std::string::npos)
      << fresh;

  const Design design{{busy, Source::make("Sub")}};
  EXPECT_EQ(compact(Design{}), "(sources:[])");
  // "(sources:[" is 10 characters long, so this compares the opening and the first strip and
  // leaves the second to the round trip below.
  EXPECT_EQ(compact(design).substr(0, 10 + busy_text.size()), "(sources:[" + busy_text);
  EXPECT_EQ(read<Design>(compact(design)), design);
  // The type name in front of the bracket is optional when reading.
  EXPECT_EQ(read<Design>("Design(sources:[])"), Design{});
}

// The pretty form indents by four spaces per level, puts one field on a line and ends even the
// last field with a comma.
TEST(DesignText, PrettyForm) {
  const Route route{"Seat 1", {true, true, false, true, true, false, true}, Wing{"bus.2"}};
  EXPECT_EQ(pretty(route),
            "(\n"
            "    zone: \"Seat 1\",\n"
            "    parts: (\n"
            "        eq: true,\n"
            "        zone_eq: true,\n"
            "        air: false,\n"
            "        hp: true,\n"
            "        lp: true,\n"
            "        delay: false,\n"
            "        polarity: true,\n"
            "    ),\n"
            "    dest: Wing(\"bus.2\"),\n"
            ")");
  EXPECT_EQ(read<Route>(pretty(route)), route);
  // A default Air shows how an absent optional is written: the field stays and its value is None.
  const Air air;
  EXPECT_EQ(pretty(air),
            "(\n"
            "    on: false,\n"
            "    strength_pct: 100.0,\n"
            "    distance_m: None,\n"
            "    band: (\n"
            "        hz: 8000.0,\n"
            "        gain_db: 0.0,\n"
            "        q: 0.7,\n"
            "        on: false,\n"
            "        kind: Peak,\n"
            "    ),\n"
            ")");
}

// Six fields of a strip are required and the others take a value when missing. The second half
// leaves the required ones out one at a time and expects an error that names both the field and
// the type.
TEST(DesignText, StripMissingFieldsTakeTheirValues) {
  const Source s = read<Source>(strip_without(""));
  EXPECT_EQ(s.name, "A");
  EXPECT_EQ(s.hp, (Filter{false, FilterKind::LinkwitzRiley, 24, 100.0f}));
  // No bands at all, unlike a new strip's six.
  EXPECT_TRUE(s.bands.empty());
  EXPECT_EQ(s.shaping,
            (Shaping{false, ShapingModel::Galileo, {0, 0, 0, 0, 0}, {125, 500, 4000, 20000}, {6, 6, 6, 6}}));
  EXPECT_EQ(s.q_as, QConv::Rbj);
  EXPECT_TRUE(s.shelves);
  EXPECT_TRUE(s.peq);
  EXPECT_TRUE(s.zones.empty());
  EXPECT_EQ(s.split_hz, 1000.0f);
  EXPECT_TRUE(s.routes.empty());
  EXPECT_EQ(s.reflect_trust, 1.0f);
  EXPECT_TRUE(s.reflect_shown);

  for (const std::string field : {"name", "gain_db", "delay_ms", "invert", "hp", "lp"}) {
    const std::string error = read_error<Source>(strip_without(field));
    EXPECT_NE(error.find("Unexpected missing field named `" + field + "` in `Source`"), std::string::npos)
        << error;
  }
  // Filter has no optional fields: leaving out any of its four is an error, even though a new
  // strip has a default filter.
  const std::vector<std::pair<std::string, std::string>> filters = {
      {"on", "(kind:Butterworth,slope_db:12,hz:80)"},
      {"kind", "(on:true,slope_db:12,hz:80)"},
      {"slope_db", "(on:true,kind:Butterworth,hz:80)"},
      {"hz", "(on:true,kind:Butterworth,slope_db:12)"},
  };
  for (const auto& [field, text] : filters) {
    const std::string error = read_error<Filter>(text);
    EXPECT_NE(error.find("Unexpected missing field named `" + field + "` in `Filter`"), std::string::npos)
        << text << ": " << error;
  }
}

TEST(DesignText, ZoneAirRouteAndPartsWhenMissing) {
  const Zone zone = read<Zone>("(position:\"Seat 1\",bands:[])");
  EXPECT_TRUE(zone.peq);
  // When the whole air entry is missing, its band is off. That differs from a band that is present
  // but lacks `on`, which is read as on.
  EXPECT_EQ(zone.air, (Air{false, 100.0f, std::nullopt, {8000.0f, 0.0f, 0.7f, false, BandKind::Peak}}));
  EXPECT_NE(read_error<Zone>("(bands:[])").find("missing field named `position` in `Zone`"),
            std::string::npos);
  EXPECT_NE(read_error<Zone>("(position:\"x\")").find("missing field named `bands` in `Zone`"),
            std::string::npos);

  // Leaves out `on` and `kind`, which are read as true and Peak, as the text written back below
  // shows.
  const std::string band = "(hz:9000,gain_db:1,q:0.7)";
  const Air air = read<Air>("(on:true,strength_pct:50,band:" + band + ")");
  EXPECT_EQ(air.distance_m, std::nullopt);
  EXPECT_EQ(
      compact(air),
      "(on:true,strength_pct:50.0,distance_m:None,band:(hz:9000.0,gain_db:1.0,q:0.7,on:true,kind:Peak))");
  // Each text lacks one of on, strength_pct and band, which makes distance_m the only optional
  // field of Air.
  for (const std::string& text : std::vector<std::string>{
           "(strength_pct:50,band:" + band + ")", "(on:true,band:" + band + ")", "(on:true,strength_pct:50)"})
    read_error<Air>(text);

  // Parts: zone_eq and air came later and default to true; the others are required.
  EXPECT_EQ(read<Parts>("(eq:false,hp:true,lp:false,delay:true,polarity:false)"),
            (Parts{false, true, true, true, false, true, false}));
  // Fields are matched by name, so the reversed order must still land in the right members.
  EXPECT_EQ(read<Parts>("Parts(polarity:true,delay:true,lp:true,hp:true,eq:true,air:false,zone_eq:false)"),
            (Parts{true, false, false, true, true, true, true}));
  // Builds a text with four of the five required fields. It ends in a comma, which the reader
  // accepts, so the error is about the missing field and not the syntax.
  for (const std::string field : {"eq", "hp", "lp", "delay", "polarity"}) {
    std::string text = "(";
    for (const std::string f : {"eq", "hp", "lp", "delay", "polarity"})
      if (f != field) text += f + ":true,";
    text += ")";
    EXPECT_NE(read_error<Parts>(text).find("missing field named `" + field + "` in `Parts`"),
              std::string::npos)
        << text;
  }

  const std::string parts = "(eq:true,hp:true,lp:true,delay:true,polarity:true)";
  // The three texts lack zone, parts and dest in turn; a route has no optional field. The empty
  // zone in the last two is a value, not a missing one.
  for (const std::string& text :
       std::vector<std::string>{"(parts:" + parts + ",dest:Wing(\"x\"))", "(zone:\"\",dest:Wing(\"x\"))",
                                "(zone:\"\",parts:" + parts + ")"})
    read_error<Route>(text);
}

// Variants are written as bare names without quotes, and their case matters.
TEST(DesignText, NamesOfKindsConventionsAndDestinations) {
  const std::vector<std::pair<std::string, FilterKind>> kinds = {
      {"Butterworth", FilterKind::Butterworth},
      {"LinkwitzRiley", FilterKind::LinkwitzRiley},
      {"GalileoHp", FilterKind::GalileoHp},
      {"GalileoLp", FilterKind::GalileoLp},
      {"GalileoElliptic", FilterKind::GalileoElliptic},
  };
  // Checks both directions, so a name that is only read or only written would fail.
  for (const auto& [name, kind] : kinds) {
    EXPECT_EQ(read<FilterKind>(name), kind);
    EXPECT_EQ(compact(kind), name);
  }
  // The older name stands for the Galileo high-pass and is never written.
  const Filter old = read<Filter>("(on:true,kind:Galileo,slope_db:12,hz:90)");
  // Reading the old name and writing the strip again converts it, so files move to the new name as
  // they are saved.
  EXPECT_EQ(old.kind, FilterKind::GalileoHp);
  EXPECT_EQ(compact(old), "(on:true,kind:GalileoHp,slope_db:12,hz:90.0)");
  // The position covers columns 1 to 7 because the end is one past the six letters. The list of
  // accepted names still includes the older `Galileo`.
  EXPECT_EQ(read_error<FilterKind>("Bessel"),
            "1:1-1:7: Unexpected variant named `Bessel` in enum `FilterKind`, expected one of `Butterworth`, "
            "`LinkwitzRiley`, `Galileo`, `GalileoHp`, `GalileoLp`, or `GalileoElliptic` instead");
  read_error<FilterKind>("butterworth");

  const std::vector<std::pair<std::string, QConv>> convs = {{"Rbj", QConv::Rbj},
                                                            {"Wing", QConv::Wing},
                                                            {"AllenHeath", QConv::AllenHeath},
                                                            {"Galileo", QConv::Galileo}};
  for (const auto& [name, conv] : convs) {
    EXPECT_EQ(read<QConv>(name), conv);
    EXPECT_EQ(compact(conv), name);
  }
  EXPECT_NE(read_error<QConv>("RBJ").find("Unexpected variant named `RBJ` in enum `QConv`"),
            std::string::npos);

  EXPECT_EQ(read<Dest>("Wing(\"main.1\")"), Dest(Wing{"main.1"}));
  // With a single variant the message has the short form, without "one of". `Console` has seven
  // letters, so the range ends at column 8.
  EXPECT_EQ(read_error<Dest>("Console(\"main.1\")"),
            "1:1-1:8: Unexpected variant named `Console` in enum `Dest`, expected `Wing` instead");
  // The variant needs its channel in brackets; the bare name is not a destination.
  read_error<Dest>("Wing");
}

// The reader is lenient about form but strict about content. Order, type names and unknown fields
// do not matter, while a duplicate, a missing required field or an unknown variant fails the read.
TEST(DesignText, ReaderToleranceAndFailures) {
  // Type names, any order, unknown fields (as a later version may write) skipped.
  const Source s = read<Source>(
      "Source(lp:Filter(on:false,kind:LinkwitzRiley,slope_db:24,hz:100), gain_db:2, future:[(a:Some(1))],"
      " hp:(on:false,kind:LinkwitzRiley,slope_db:24,hz:100), invert:true, delay_ms:3, name:\"B\","
      " zones:[Zone(position:\"P\",bands:[Band(hz:1,gain_db:2,q:3)],air:Air(on:false,strength_pct:1,"
      "band:(hz:1,gain_db:2,q:3)))])");
  // These fields come after the unknown `future`, a nested list, or around it, so they are right
  // only if that value was skipped as a whole.
  EXPECT_EQ(s.name, "B");
  EXPECT_EQ(s.gain_db, 2.0f);
  EXPECT_EQ(s.delay_ms, 3.0f);
  EXPECT_TRUE(s.invert);
  ASSERT_EQ(s.zones.size(), 1u);
  EXPECT_EQ(s.zones[0].air.strength_pct, 1.0f);

  // Values out of range are read as they stand; sanitising repairs them later.
  std::string wild = busy_text;
  // 12 is the length of "gain_db:-3.5". The value is far outside the range of -60 to 60 dB that
  // sanitising enforces, so reading alone must not limit it.
  wild.replace(wild.find("gain_db:-3.5"), 12, "gain_db:-900");
  EXPECT_EQ(read<Source>(wild).gain_db, -900.0f);

  // Inserting at index 1 puts the extra field right after the opening bracket, so the strip's
  // regular `invert` becomes the duplicate.
  EXPECT_NE(
      read_error<Source>(strip_without("").insert(1, "invert:true,")).find("duplicate field named `invert`"),
      std::string::npos);
  EXPECT_NE(read_error<Design>("(sources:[],sources:[])").find("duplicate field named `sources`"),
            std::string::npos);
  // An empty list of strips is valid, but leaving out the field is not.
  EXPECT_NE(read_error<Design>("()").find("missing field named `sources` in `Design`"), std::string::npos);
  // A fault inside one strip fails the whole design.
  std::string bad = busy_text;
  // 16 is the length of "kind:Butterworth", and the first match is the high-pass filter of the
  // strip.
  bad.replace(bad.find("kind:Butterworth"), 16, "kind:Chebyshev");
  // The good strip comes first, so the error shows that one already read does not save the design.
  const std::string error = read_error<Design>("(sources:[" + compact(Source::make("ok")) + "," + bad + "])");
  EXPECT_NE(error.find("Unexpected variant named `Chebyshev`"), std::string::npos) << error;
}

}  // namespace
