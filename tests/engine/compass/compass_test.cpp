// The Compass settings file: header, compressed node tree, every value read back, notes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "src/engine/compass/file.hpp"
#include "src/engine/compass/listing.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace engine::compass;
using namespace std::string_literals;
using engine::design::Filter;
using engine::design::FilterKind;
using engine::design::Parts;
using engine::design::Source;
using engine::eqfit::Band;
using engine::eqfit::BandKind;
using engine::eqfit::ShapingModel;

// Builds strips, exports them with `settings_file`, and decodes the bytes with a reader written
// here, so the writer is checked against an independent account of the format. `read_file` walks
// the header, inflates the tree and collects its nodes; `by_path` then makes them searchable by
// the path below this root. Some tests compare the nodes with the text from `render`, others check
// single values, notes and file names. The last ones exercise the listing parser, the UTF-16
// writer and saving on their own.
constexpr const char* ROOT = "galileo.outputSection.outputChannel_1.equalization";

// A reader of the file's bytes, failing the test on anything out of place.
struct Reader {
  std::string_view bytes;
  std::size_t at = 0;

  std::string_view take(std::size_t n) {
    EXPECT_LE(at + n, bytes.size());
    // The expectation above only records a failure and carries on, so the throw is what stops a
    // bad length from being used further.
    if (at + n > bytes.size()) throw std::runtime_error("past the end");
    const auto out = bytes.substr(at, n);
    at += n;
    return out;
  }
  std::uint32_t u32() {
    const auto b = take(4);
    std::uint32_t v = 0;
    // Most significant byte first: 00 00 00 43 gives 67. The cast matters where char is signed,
    // since a byte such as 0xE9 would otherwise extend its sign over the higher bits.
    for (char c : b) v = v << 8 | static_cast<unsigned char>(c);
    return v;
  }
  std::string_view counted() { return take(u32()); }
  std::u16string text16() {
    // The length counts bytes, not characters: u"Equalization" has 12 units and a length of 24.
    const auto b = counted();
    std::u16string out;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
      out +=
          static_cast<char16_t>(static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1]));
    return out;
  }
  bool done() const { return at == bytes.size(); }
};

using Value = std::variant<std::monostate, bool, double, std::uint32_t>;

// One tree node as decoded. `classes` keeps the order in the file, and `value` stays monostate for
// a node that carries no parameter value.
struct Node {
  std::string path;
  std::vector<std::string> classes;
  Value value;
};

std::string inflated(std::string_view packed) {
  std::string out(1 << 20, '\0');
  // Holds the buffer's capacity on the way in and the inflated length on the way out. A tree above
  // 1 MiB would make uncompress fail, so the buffer must grow with the format.
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  out.resize(size);
  return out;
}

struct File {
  std::u16string description;
  std::uint32_t count = 0;
  std::vector<Node> nodes;
};

// The whole file, header checked byte for byte.
File read_file(std::string_view bytes) {
  File f;
  Reader r{bytes};
  EXPECT_EQ(r.counted(), "Compass Settings File\r\n1AY&");
  // The s suffix keeps the zero byte; as a plain literal this would compare as an empty string.
  EXPECT_EQ(r.take(2), "\x00\x04"s);
  EXPECT_EQ(r.counted(), "Compass 3.12.1 /4823/5527/1268/108/Jul  7 2017 05:23:20");
  EXPECT_EQ(r.text16(), u"GalileoOutputEqualizationNode");
  EXPECT_EQ(r.text16(), u"Equalization");
  f.description = r.text16();
  EXPECT_EQ(r.take(1), "\x01");
  const std::string tree = inflated(r.counted());
  // Nothing may follow the compressed block, and its counted length must match exactly.
  EXPECT_TRUE(r.done());

  Reader t{tree};
  EXPECT_EQ(t.counted(), "TreeNodeFile\r\n1AY&");
  EXPECT_EQ(t.take(3), "\x00\x02\x01"s);
  f.count = t.u32();
  for (std::uint32_t i = 0; i < f.count; ++i) {
    Node n;
    n.path = t.counted();
    EXPECT_EQ(t.take(2), "\0\0"s);
    // Classes until the value kind's chain has closed with its last "Persistent".
    int persistents = 0;
    // A node without a value ends at its first "Persistent". One with a value has a second chain
    // for the parameter, so it ends at the second.
    int wanted = 1;
    for (;;) {
      const std::string name(t.counted());
      const bool parameter = name == "IntParameter" || name == "BoolParameter" || name == "DoubleParameter";
      // Each class name is followed by a zero, a version byte and a one; the version is 3 for the
      // three parameter classes and 1 for the others. The string is built from a list because it
      // starts with a zero byte.
      EXPECT_EQ(t.take(3), std::string({'\0', static_cast<char>(parameter ? 3 : 1), '\1'}))
          << n.path << " " << name;
      n.classes.push_back(name);
      // This has to be seen before the first "Persistent", or the loop would stop halfway through
      // the node.
      if (name.ends_with("ParameterNode")) wanted = 2;
      // Leaves before the two zero bytes are read, since those stand only between classes and not
      // after the last one.
      if (name == "Persistent" && ++persistents == wanted) break;
      EXPECT_EQ(t.take(2), "\0\0"s) << n.path;
    }
    const auto has = [&](const char* c) {
      return std::find(n.classes.begin(), n.classes.end(), c) != n.classes.end();
    };
    // A single zero byte separates the class chain from the value; nodes without a value have
    // neither.
    if (wanted == 2) { EXPECT_EQ(t.take(1), "\0"s) << n.path; }
    if (has("BoolParameterNode")) {
      const auto b = t.take(1);
      EXPECT_TRUE(b == "\x01" || b == "\0"s);
      n.value = b == "\x01";
    } else if (has("DoubleParameterNode")) {
      std::uint64_t bits = 0;
      // Doubles are stored as their IEEE 754 bits, high byte first: 3F F0 and six zero bytes give
      // 1.0.
      for (char c : t.take(8)) bits = bits << 8 | static_cast<unsigned char>(c);
      n.value = std::bit_cast<double>(bits);
    } else if (has("EnumParameterNode")) {
      n.value = t.u32();
    }
    f.nodes.push_back(std::move(n));
  }
  // The tree closes with the same marker it opened with, so a wrong node count shows up here or
  // earlier.
  EXPECT_EQ(t.counted(), "TreeNodeFile\r\n1AY&");
  EXPECT_TRUE(t.done());
  return f;
}

// A node's value as the listing writes it.
std::string listed(const Value& v) {
  if (std::holds_alternative<bool>(v)) return std::get<bool>(v) ? "true" : "false";
  // The shortest text that reads back as the same double, so 5000.5 stays "5000.5". The comparison
  // with the listing depends on both sides formatting alike.
  if (std::holds_alternative<double>(v)) return fmt::format("{}", std::get<double>(v));
  if (std::holds_alternative<std::uint32_t>(v)) return std::to_string(std::get<std::uint32_t>(v));
  return "";
}

std::map<std::string, Value> by_path(const File& f) {
  std::map<std::string, Value> out;
  // Cuts the common root, so the root node itself gets the empty key. A path shorter than the root
  // makes substr throw, and of two nodes with one path the later wins.
  for (const Node& n : f.nodes) out[n.path.substr(std::string(ROOT).size())] = n.value;
  return out;
}

Band peak(float hz, float gain, float q) { return {hz, gain, q, true, BandKind::Peak}; }

// A strip with three peaks, shaping on and both filters off. The gains and frequencies are exactly
// representable as float, so they can be compared with doubles without a tolerance. The filters'
// 60 and 18000 Hz differ from the defaults the tests expect, which shows that a filter that is off
// does not leak its frequency.
Source strip(ShapingModel model) {
  Source s = Source::make("Main L");
  s.bands = {peak(100, -3.5f, 20), peak(1000, 2, 0.25f), peak(5000.5f, -1.25f, 1)};
  s.shaping.on = true;
  s.shaping.model = model;
  s.shaping.gain_db = {1, -2, 0.5f, 3, -4};
  s.shaping.hz = {125, 500, 4000, 16000};
  s.shaping.slope_db = {12, 24, 6, 48};
  s.hp = {false, FilterKind::GalileoHp, 12, 60};
  s.lp = {false, FilterKind::GalileoLp, 12, 18000};
  return s;
}

TEST(CompassFile, EveryNodeReadsBackAsListed) {
  for (const auto model : {ShapingModel::Galileo, ShapingModel::Callisto}) {
    const Source s = strip(model);
    const auto file = settings_file(s, Parts{});
    ASSERT_TRUE(file) << file.error();
    const File f = read_file(file->bytes);
    // Nodes in the whole tree, the root and other valueless ones included. Adding or removing a
    // line in a listing changes these numbers.
    const std::size_t want = model == ShapingModel::Galileo ? 67 : 82;
    EXPECT_EQ(f.count, want);
    ASSERT_EQ(f.nodes.size(), want);

    // Node for node, the listing's parameter lines in order, each value read back.
    std::istringstream lines(render(s, Parts{}).text);
    std::size_t i = 0;
    for (std::string line; std::getline(lines, line);) {
      // Skips descriptive lines such as the output channel name; only parameter lines have a node
      // to match.
      if (!line.starts_with("galileo.")) continue;
      ASSERT_LT(i, f.nodes.size());
      const Node& n = f.nodes[i++];
      // For a node without a value `listed` returns nothing, so its line must end right after " =
      // ".
      EXPECT_EQ(n.path + " = " + listed(n.value), line);
    }
    // The loop catches surplus lines; this catches a listing that ends too early.
    EXPECT_EQ(i, want);
    // The chain runs from the most specific class to the base.
    EXPECT_EQ(f.nodes.front().classes,
              (std::vector<std::string>{"GalileoOutputEqualizationNode", "GalileoEqualizationNode",
                                        "ObjectNode", "TreeNode", "Persistent"}));
    EXPECT_EQ(f.description, u"Galileo: Korvane\nOutput Channel: Main L");
    EXPECT_EQ(file->file_name, "Main L.galileoOutputEqualization");
  }
}

TEST(CompassFile, SlotsShapingAndOrders) {
  // The export is a temporary that lives until the end of this statement. That is enough, because
  // `File` and the map own copies of what they read.
  const auto galileo = by_path(read_file(settings_file(strip(ShapingModel::Galileo), Parts{})->bytes));
  // Variants are equal only when they hold the same alternative, so these checks cover the type as
  // well: a frequency stored as an integer would fail.
  EXPECT_EQ(galileo.at(".parametric.bypass"), Value(false));
  EXPECT_EQ(galileo.at(".parametric.band_1.frequency"), Value(100.0));
  EXPECT_EQ(galileo.at(".parametric.band_1.bandwidth"), Value(0.1));  // Q 20, the narrowest
  EXPECT_EQ(galileo.at(".parametric.band_1.gain"), Value(-3.5));
  EXPECT_EQ(galileo.at(".parametric.band_2.bandwidth"), Value(2.0));  // Q 0.25, the widest
  EXPECT_EQ(galileo.at(".parametric.band_3.bandwidth"), Value(1.0));
  EXPECT_EQ(galileo.at(".parametric.band_3.frequency"), Value(5000.5));
  const double defaults[] = {250, 500, 1000, 2000, 4000, 8000, 16000};
  // The strip's three peaks fill slots 1 to 3, and the rest keep their default frequency at 0 dB.
  // Slot 4 reads defaults[0], 250 Hz, and slot 10 reads defaults[6], 16000 Hz.
  for (int slot = 4; slot <= 10; ++slot) {
    const std::string band = fmt::format(".parametric.band_{}", slot);
    EXPECT_EQ(galileo.at(band + ".frequency"), Value(defaults[slot - 4])) << slot;
    EXPECT_EQ(galileo.at(band + ".bandwidth"), Value(1.0)) << slot;
    EXPECT_EQ(galileo.at(band + ".gain"), Value(0.0)) << slot;
  }
  EXPECT_EQ(galileo.at(".truShaping.bypass"), Value(false));
  // Node names count from 1 and the strip's arrays from 0, so gain_4 is gain_db[3] and frequency_3
  // is hz[2].
  EXPECT_EQ(galileo.at(".truShaping.gain_4"), Value(3.0));
  EXPECT_EQ(galileo.at(".truShaping.frequency_3"), Value(4000.0));
  // Galileo shaping has four gains, so the strip's fifth, -4, has no node here; the Callisto
  // listing below does carry it.
  EXPECT_EQ(galileo.count(".truShaping.gain_5"), 0u);
  EXPECT_EQ(galileo.at(".highLowPass.bypass"), Value(true));
  EXPECT_EQ(galileo.at(".highLowPass.type"), Value(0u));
  EXPECT_EQ(galileo.at(".highLowPass.frequency"), Value(80.0));

  const auto callisto = by_path(read_file(settings_file(strip(ShapingModel::Callisto), Parts{})->bytes));
  EXPECT_EQ(callisto.at(".lorenteShaping.gain_5"), Value(-4.0));
  EXPECT_EQ(callisto.at(".lorenteShaping.gainSelect_5"), Value(false));
  EXPECT_EQ(callisto.at(".arrayProcessorHighPassFilter.frequency"), Value(40.0));
  EXPECT_EQ(callisto.at(".arrayProcessorLowPassFilter.frequency"), Value(160.0));
}

TEST(CompassFile, LorenteOrdersInListingOrder) {
  const File f = read_file(settings_file(strip(ShapingModel::Callisto), Parts{})->bytes);
  std::vector<Value> orders;
  for (const Node& n : f.nodes)
    if (n.path.ends_with("GalileoLorenteShapingOrderNode")) orders.push_back(n.value);
  // Each slope is divided by 6 dB per octave: 12, 24, 6 and 48 become 2, 4, 1 and 8. The differing
  // values also reveal a swapped order.
  EXPECT_EQ(orders, (std::vector<Value>{2u, 4u, 1u, 8u}));
}

TEST(CompassFile, FilterSlotsAndNotes) {
  struct Case {
    const char* what;
    ShapingModel model;
    Filter hp, lp;
    // Only the nodes that matter to the case; others are not compared. The notes, in contrast,
    // must match as a whole and in order.
    std::map<std::string, Value> want;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"Galileo: the high pass takes the one slot",
       ShapingModel::Galileo,
       {true, FilterKind::GalileoHp, 12, 70},
       {true, FilterKind::GalileoLp, 12, 15000},
       {{".highLowPass.bypass", false}, {".highLowPass.type", 1u}, {".highLowPass.frequency", 70.0}},
       {"low pass dropped (one crossover slot there)"}},
      {"Galileo: elliptic high pass",
       ShapingModel::Galileo,
       {true, FilterKind::GalileoElliptic, 12, 55},
       {},
       {{".highLowPass.type", 2u}, {".highLowPass.frequency", 55.0}},
       {}},
      {"Galileo: a Butterworth high pass has no such shape, the low pass takes the slot",
       ShapingModel::Galileo,
       {true, FilterKind::Butterworth, 24, 70},
       {true, FilterKind::GalileoLp, 12, 15000},
       {{".highLowPass.bypass", false}, {".highLowPass.type", 0u}, {".highLowPass.frequency", 15000.0}},
       {"high pass left bypassed (no such shape there)"}},
      {"Galileo: a Butterworth high pass alone",
       ShapingModel::Galileo,
       {true, FilterKind::Butterworth, 24, 70},
       {},
       {{".highLowPass.bypass", true}, {".highLowPass.type", 0u}, {".highLowPass.frequency", 80.0}},
       {"high pass left bypassed (no such shape there)"}},
      {"Callisto: Linkwitz-Riley 24 and Butterworth 18",
       ShapingModel::Callisto,
       {true, FilterKind::LinkwitzRiley, 24, 90},
       {true, FilterKind::Butterworth, 18, 2000},
       {{".arrayProcessorHighPassFilter.bypass", false},
        {".arrayProcessorHighPassFilter.type", 7u},
        {".arrayProcessorHighPassFilter.frequency", 90.0},
        {".arrayProcessorLowPassFilter.bypass", false},
        {".arrayProcessorLowPassFilter.type", 3u},
        {".arrayProcessorLowPassFilter.frequency", 2000.0}},
       {}},
      {"Callisto: Linkwitz-Riley 18 and Butterworth 6",
       ShapingModel::Callisto,
       {true, FilterKind::LinkwitzRiley, 18, 90},
       {true, FilterKind::Butterworth, 6, 3000},
       {{".arrayProcessorHighPassFilter.bypass", true},
        {".arrayProcessorHighPassFilter.type", 0u},
        {".arrayProcessorHighPassFilter.frequency", 40.0},
        {".arrayProcessorLowPassFilter.type", 1u}},
       {"high pass left bypassed (no such shape there)"}},
      {"Callisto: Galileo shapes and Linkwitz-Riley 12 low pass",
       ShapingModel::Callisto,
       {true, FilterKind::GalileoElliptic, 12, 45},
       {true, FilterKind::LinkwitzRiley, 12, 1500},
       {{".arrayProcessorHighPassFilter.type", 1u}, {".arrayProcessorLowPassFilter.type", 5u}},
       {}},
  };
  for (const Case& c : cases) {
    Source s = strip(c.model);
    s.hp = c.hp;
    s.lp = c.lp;
    // In the cases, Galileo's single slot uses type 0 for a low pass, 1 for a high pass and 2 for
    // the elliptic one. Callisto has a slot for each filter, so both fit, with Butterworth 6 and
    // 18 as types 1 and 3 and Linkwitz-Riley 12 and 24 as 5 and 7. A shape the model lacks leaves
    // its slot at the defaults and adds a note.
    const auto file = settings_file(s, Parts{});
    ASSERT_TRUE(file) << c.what;
    const auto got = by_path(read_file(file->bytes));
    // at() throws on a missing path, so a node that vanished fails the test instead of reading as
    // a default.
    for (const auto& [path, value] : c.want) EXPECT_EQ(got.at(path), value) << c.what << " " << path;
    EXPECT_EQ(file->notes, c.notes) << c.what;

    // Without the parts that carry them, filters stay bypassed and say nothing.
    Parts no_filters;
    no_filters.hp = no_filters.lp = false;
    EXPECT_TRUE(settings_file(s, no_filters)->notes.empty()) << c.what;
  }
}

TEST(CompassFile, BandNotesAndPartEq) {
  Source s = strip(ShapingModel::Galileo);
  s.bands.clear();
  // Twelve peaks, 100 to 1200 Hz, for ten slots: the first ten are kept, so slot 10 gets 1000 Hz.
  for (int i = 1; i <= 12; ++i) s.bands.push_back(peak(100.0f * i, -1, 2));
  s.bands.push_back({80, 3, 0.7f, true, BandKind::LowShelf});
  s.bands.push_back({90, 3, 0.7f, false, BandKind::HighShelf});
  const auto file = settings_file(s, Parts{});
  // The shelves are not among the 12 bands counted. Only one is reported, because the high shelf
  // is switched off and would do nothing anyway.
  EXPECT_EQ(file->notes,
            (std::vector<std::string>{"first 10 of 12 bands", "1 shelf band(s) skipped (peaks only there)"}));
  EXPECT_EQ(by_path(read_file(file->bytes)).at(".parametric.band_10.frequency"), Value(1000.0));

  Parts no_eq;
  // Leaving out the EQ part covers the shaping too: the strip has it on, yet it is exported
  // bypassed. The slots fall back to their defaults, and nothing is noted, since nothing requested
  // was lost.
  no_eq.eq = false;
  const auto plain = settings_file(s, no_eq);
  const auto got = by_path(read_file(plain->bytes));
  EXPECT_EQ(got.at(".parametric.band_1.frequency"), Value(32.0));
  EXPECT_EQ(got.at(".parametric.band_2.frequency"), Value(63.0));
  EXPECT_EQ(got.at(".truShaping.bypass"), Value(true));
  EXPECT_TRUE(plain->notes.empty());
}

TEST(CompassFile, NamesNeverBreakTheFile) {
  Source zoned = strip(ShapingModel::Galileo);
  zoned.name = "Main L / Balcony";
  const auto z = settings_file(zoned, Parts{});
  // The slash and the spaces around it shrink to one space in the description and the file name,
  // while the listing text checked below keeps the name as typed.
  EXPECT_EQ(read_file(z->bytes).description, u"Galileo: Korvane\nOutput Channel: Main L Balcony");
  EXPECT_EQ(z->file_name, "Main L Balcony.galileoOutputEqualization");
  EXPECT_NE(render(zoned, Parts{}).text.find("Output Channel Name: Main L / Balcony\n"), std::string::npos);

  // A name carrying a line of its own would bypass the EQ; it stays on its line.
  Source sneaky = strip(ShapingModel::Galileo);
  sneaky.name = fmt::format("Main\n{}.parametric.bypass = true\r\nA/B", ROOT);
  const auto s = settings_file(sneaky, Parts{});
  ASSERT_TRUE(s) << s.error();
  const File f = read_file(s->bytes);
  // The usual count for a Galileo strip, so the text in the name produced no node of its own,
  // whether before or after the real bypass.
  EXPECT_EQ(f.count, 67u);
  EXPECT_EQ(by_path(f).at(".parametric.bypass"), Value(false));
  EXPECT_EQ(s->file_name.find('/'), std::string::npos);
  EXPECT_EQ(s->file_name.find('\n'), std::string::npos);
  EXPECT_EQ(f.description.find(u'\r'), std::u16string::npos);
}

TEST(CompassFile, ListingErrors) {
  // The class is chosen by the last part of the path, so an unknown name there is an error rather
  // than a skipped line.
  EXPECT_EQ(nodes_of("galileo.a.b.volume = 1\n").error(), "Compass file: no class for 'volume'");
  // Gains must be finite numbers, bypass must be a known boolean word, and a type must fit 32
  // unsigned bits: 4294967296 is one more than the largest.
  const std::pair<const char*, const char*> bad[] = {
      {"galileo.x.gain = loud", "Compass file: bad value 'loud' for galileo.x.gain"},
      {"galileo.x.gain = inf", "Compass file: bad value 'inf' for galileo.x.gain"},
      {"galileo.x.bypass = yes", "Compass file: bad value 'yes' for galileo.x.bypass"},
      {"galileo.x.type = -1", "Compass file: bad value '-1' for galileo.x.type"},
      {"galileo.x.type = 4294967296", "Compass file: bad value '4294967296' for galileo.x.type"},
  };
  for (const auto& [line, error] : bad) EXPECT_EQ(nodes_of(line).error(), error) << line;
  // Only "galileo." lines with " = " are parameters; values may carry white space and a "+".
  const auto ok =
      nodes_of("Output Channel Name: x\r\ngalileo.a.type = +3 \r\ngalileo.a.gain=1\nother.gain = 1\n");
  ASSERT_TRUE(ok);
  // Only the type line counts. The first line lacks the prefix, "gain=1" lacks the spaced equals
  // sign, and the last starts with "other.".
  EXPECT_EQ(ok->count, 1u);
}

TEST(CompassFile, Utf16Fields) {
  std::string out;
  put_utf16(out, "Aé\xf0\x9f\x98\x80");  // A, e acute, U+1F600
  // Four units make 8 bytes, hence the length 8: 0041, 00E9, and the surrogate pair D83D DE00 for
  // the character above U+FFFF.
  EXPECT_EQ(out, "\0\0\0\x08\0A\0\xe9\xd8\x3d\xde\x00"s);
}

TEST(CompassFile, SavedAtomically) {
  test_support::TempFolder dir("compass");
  const auto file = settings_file(strip(ShapingModel::Galileo), Parts{});
  const auto path = dir.path / file->file_name;
  // The stream is a temporary, closed at the end of the statement, so the old content is written
  // out before `save` runs.
  std::ofstream(path) << std::string(100000, 'x');  // an older, longer file is replaced whole
  EXPECT_EQ(save(path, *file), "Saved " + path.string());
  // Binary mode, since compressed data can contain bytes that text mode would translate on some
  // platforms.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file->bytes);

  Export noted = *file;
  noted.notes = {"a", "b"};
  EXPECT_EQ(save(path, noted), "Saved " + path.string() + ", a, b");
  // The folder does not exist and `save` does not create it; the failure comes back as text in the
  // same return value.
  EXPECT_TRUE(save(dir.path / "missing" / "x.galileoOutputEqualization", *file).starts_with("Save failed: "));
}

}  // namespace
