// The processor shaping: its written form, the tolerant form it is read from, and its clamp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "src/engine/eqfit/shaping.hpp"
#include "src/engine/eqfit/shaping_file.hpp"
#include "tests/engine/eqfit/text_check.hpp"

namespace {

using engine::eqfit::Shaping;
using engine::eqfit::ShapingModel;
using namespace kvn_text;
using testing::HasSubstr;

// Takes all five fields in the order of the struct, so a case can also describe a shaping that is
// off or has odd slopes.
Shaping shaping(bool on, ShapingModel model, std::array<float, 5> gains, std::array<float, 4> hz,
                std::array<std::uint8_t, 4> slopes) {
  return {on, model, gains, hz, slopes};
}

// Fixes the exact written text, then checks that compact and pretty text both read back to an
// equal value.
TEST(ShapingText, WrittenWithFixedTuplesAndReadBackUnchanged) {
  const Shaping plain;
  // Fields at their defaults are written too, and the arrays become tuples in parentheses. The
  // text therefore does not depend on what a reader would fill in.
  EXPECT_EQ(compact(plain),
            "(on:false,model:Galileo,gain_db:(0.0,0.0,0.0,0.0,0.0),hz:(125.0,500.0,4000.0,20000.0),"
            "slope_db:(6,6,6,6))");
  // The pretty form puts one field on a line with a comma after the last, but keeps each tuple on
  // a single line.
  EXPECT_EQ(pretty(plain),
            "(\n"
            "    on: false,\n"
            "    model: Galileo,\n"
            "    gain_db: (0.0, 0.0, 0.0, 0.0, 0.0),\n"
            "    hz: (125.0, 500.0, 4000.0, 20000.0),\n"
            "    slope_db: (6, 6, 6, 6),\n"
            ")");
  // The third case holds gains and knees that clamp() would change, and slopes of 0. Writing and
  // reading must not repair them; 255 in the second is the largest slope the type can hold.
  const std::vector<Shaping> cases = {
      plain,
      shaping(true, ShapingModel::Callisto, {1.5f, -2.0f, 3.0f, -4.25f, 12.0f},
              {70.0f, 300.0f, 1200.0f, 5000.0f}, {6, 18, 24, 255}),
      // Whatever the writer is given it writes, and the reader gives back.
      shaping(true, ShapingModel::Galileo, {-40.0f, 0.0f, 0.0f, 0.0f, 99.0f}, {9000.0f, 10.0f, 4.0f, 1.0f},
              {0, 0, 0, 0}),
  };
  for (const Shaping& s : cases) {
    const std::string text = compact(s);
    EXPECT_EQ(read<Shaping>(text), s) << text;
    EXPECT_EQ(read<Shaping>(pretty(s)), s);
  }
}

// A list may be shorter or longer than its field. Values given fill the front, the rest comes from
// the nominal shaping of the named model, and surplus values are dropped.
TEST(ShapingText, TolerantFormFillsFromTheModel) {
  const Shaping galileo = Shaping::nominal(ShapingModel::Galileo);
  const Shaping callisto = Shaping::nominal(ShapingModel::Callisto);
  // The nominal values are pinned first because the cases below build their expectations on them.
  EXPECT_EQ(callisto,
            shaping(false, ShapingModel::Callisto, {}, {62.0f, 250.0f, 1000.0f, 4000.0f}, {12, 12, 12, 12}));
  // A default-constructed shaping is the Galileo nominal, which is also what a text without a
  // model is filled from.
  EXPECT_EQ(galileo, Shaping{});

  struct Case {
    const char* text;
    Shaping want;
  };
  // For Callisto, `hz:[100]` becomes 100, 250, 1000, 4000 and `slope_db:[6,24]` becomes 6, 24, 12,
  // 12, while the fifth knee of `[50,60,70,80,90]` is lost. Missing gains become 0.
  const std::vector<Case> cases = {
      {"(on:true,gain_db:[1,2,3],hz:[])",
       shaping(true, ShapingModel::Galileo, {1, 2, 3, 0, 0}, galileo.hz, galileo.slope_db)},
      {"(on:false,model:Callisto,gain_db:[],hz:[100])",
       shaping(false, ShapingModel::Callisto, {}, {100.0f, 250.0f, 1000.0f, 4000.0f}, {12, 12, 12, 12})},
      {"(on:true,model:Callisto,gain_db:[1,2,3,4,5,6,7],hz:[50,60,70,80,90],slope_db:[6,24])",
       shaping(true, ShapingModel::Callisto, {1, 2, 3, 4, 5}, {50, 60, 70, 80}, {6, 24, 12, 12})},
      // Tuples, named or not, and parentheses around a blank (an empty list).
      {"ShapingFile(slope_db:Slopes(18,18,), hz:(100.0,200.0), gain_db:Gains(-1.5, 2), on:true)",
       shaping(true, ShapingModel::Galileo, {-1.5f, 2, 0, 0, 0}, {100, 200, 4000, 20000}, {18, 18, 6, 6})},
      {"(on:true,gain_db:( ),hz:( /* none */ ),slope_db:[])",
       shaping(true, ShapingModel::Galileo, {}, galileo.hz, galileo.slope_db)},
      // Unknown fields are skipped; infinities are numbers here, repaired by the strip's sanitising.
      {"(on:true,gain_db:[inf,-inf],hz:[1e3],trim:(a:1),model:Galileo)",
       shaping(true, ShapingModel::Galileo,
               {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0, 0, 0},
               {1000, 500, 4000, 20000}, galileo.slope_db)},
  };
  // Reading does not clamp: knees of 50, 60, 70 and 80 Hz come back as they are, although they lie
  // closer together than the third of an octave that clamp() enforces.
  for (const Case& c : cases) EXPECT_EQ(read<Shaping>(c.text), c.want) << c.text;
}

// Each value stands where the list of gains belongs, and the error has to name the kind of value
// that was found.
TEST(ShapingText, RefusesWhatIsNoListOfNumbers) {
  // The shaping fields around the value under test.
  const auto text = [](const std::string& gains) { return "(on:true,gain_db:" + gains + ",hz:[])"; };
  // `()` is refused as the unit value, while `( )` with a blank or a comment inside reads as an
  // empty list in the test above. A named tuple is a list, but one with named fields is a record.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"5", "a number"},          {"-2.5", "a number"},      {"inf", "a number"},
      {"NaN", "a number"},        {"true", "a boolean"},     {"None", "an option"},
      {"Some([1])", "an option"}, {"Flat", "an identifier"}, {"\"1,2\"", "a string"},
      {"r\"1\"", "a string"},     {"'1'", "a character"},    {"b\"12\"", "a byte string"},
      {"()", "the unit value"},   {"(a:1,b:2)", "a record"}, {"Gains(a:1)", "a record"},
      {"{1:2}", "a map"},
  };
  for (const auto& [value, found] : refused) {
    // Only this part of the message is looked for, so whatever stands around it may change freely.
    const std::string error = read_error<Shaping>(text(value));
    EXPECT_NE(error.find("Expected a list of numbers but found " + found + " instead"), std::string::npos)
        << value << ": " << error;
  }
}

TEST(ShapingText, RefusesBadElementsAndFields) {
  // Apart from its one defect each text has the accepted form, so a refusal can be put down to
  // that defect. The limits of a slope are those of its 8-bit type.
  const std::vector<std::string> refused = {
      "(on:true,gain_db:[1],hz:[],slope_db:[6.5])",  // slopes are whole numbers
      "(on:true,gain_db:[1],hz:[],slope_db:[-6])",   //   from 0
      "(on:true,gain_db:[1],hz:[],slope_db:[256])",  //   to 255
      "(on:true,gain_db:[1,\"2\"],hz:[])",           // a non-number element
      "(on:true,gain_db:[[1]],hz:[])",
      "(on:true,gain_db:[1] hz:[])",    // no comma between fields
      "(on:true,gain_db:(1 2),hz:[])",  // nor between numbers
      "(on:true,gain_db:[1,2,hz:[])",   // unclosed list
      "(on:true,model:Callisto,model:Galileo,gain_db:[],hz:[])",
      "Shaping(on:true,gain_db:[],hz:[])",  // the read form's own name only
  };
  // The returned message is dropped: these texts must fail, but no wording is fixed for them.
  for (const std::string& t : refused) read_error<Shaping>(t);

  // `on`, `gain_db` and `hz` are required, while `model` and `slope_db` may be left out as in the
  // tolerant cases. The message names `ShapingFile`, the form that is read, not `Shaping`.
  EXPECT_THAT(read_error<Shaping>("(gain_db:[],hz:[])"),
              HasSubstr(": Unexpected missing field named `on` in `ShapingFile`"));
  EXPECT_THAT(read_error<Shaping>("(on:true,hz:[])"),
              HasSubstr(": Unexpected missing field named `gain_db` in `ShapingFile`"));
  EXPECT_THAT(read_error<Shaping>("(on:true,gain_db:[])"),
              HasSubstr(": Unexpected missing field named `hz` in `ShapingFile`"));
}

// Gains are held to -15 ... 12 dB. Knees are held to 20 Hz ... 20 kHz, each at least a third of an
// octave above the one before.
TEST(ShapingClamp, HoldsGainsAndChainsKnees) {
  struct Case {
    const char* what;
    Shaping in;
    Shaping want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A third of an octave is a factor of 1.259921, so four knees at 1000 Hz become 1000, 1259.921,
  // 1587.401 and 2000. At the top the room for later knees is kept free: Callisto's four end at
  // 10000, 12599.2, 15874 and 20000. Galileo chains only its first three, so the third may reach
  // 20000 and the fourth keeps even a value of 5.
  const std::vector<Case> cases = {
      {"default stays", Shaping{}, Shaping{}},
      {"callisto knees a third of an octave apart",
       shaping(true, ShapingModel::Callisto, {20, -30, 0, 0, 0}, {1000, 1000, 1000, 1000}, {6, 12, 18, 24}),
       shaping(true, ShapingModel::Callisto, {12, -15, 0, 0, 0}, {1000, 1259.921f, 1587.4010f, 2000.0f},
               {6, 12, 18, 24})},
      {"galileo highest knees, fourth kept",
       shaping(false, ShapingModel::Galileo, {}, {30000, 30000, 30000, 5}, {6, 6, 6, 6}),
       shaping(false, ShapingModel::Galileo, {}, {12599.2f, 15874.0f, 20000.0f, 5}, {6, 6, 6, 6})},
      {"callisto highest knees",
       shaping(false, ShapingModel::Callisto, {}, {1e9f, 1e9f, 1e9f, 1e9f}, {12, 12, 12, 12}),
       shaping(false, ShapingModel::Callisto, {}, {10000.0f, 12599.2f, 15874.0f, 20000.0f},
               {12, 12, 12, 12})},
      {"low and descending knees ordered",
       shaping(false, ShapingModel::Galileo, {}, {5, 4000, 500, 125}, {6, 6, 6, 6}),
       shaping(false, ShapingModel::Galileo, {}, {20, 4000, 5039.684f, 125}, {6, 6, 6, 6})},
      {"infinite gains held",
       shaping(false, ShapingModel::Galileo, {INFINITY, -INFINITY, 0, 0, 0}, Shaping{}.hz, {6, 6, 6, 6}),
       shaping(false, ShapingModel::Galileo, {12, -15, 0, 0, 0}, Shaping{}.hz, {6, 6, 6, 6})},
  };
  for (const Case& c : cases) {
    // clamp() changes the object in place, so it works on a copy and the case stays intact.
    Shaping s = c.in;
    s.clamp();
    // The switch, the model and the slopes pass through unchanged; only gains and knees are
    // altered.
    EXPECT_EQ(s.on, c.want.on) << c.what;
    EXPECT_EQ(s.model, c.want.model) << c.what;
    EXPECT_EQ(s.gain_db, c.want.gain_db) << c.what;
    EXPECT_EQ(s.slope_db, c.want.slope_db) << c.what;
    // The tolerance is relative because the expected knees are rounded: about 0.2 Hz at 20 kHz,
    // but only 0.01 Hz at 1000 Hz.
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(s.hz[i], c.want.hz[i], c.want.hz[i] * 1e-5f) << c.what << " knee " << i;
  }

  // Not-a-number values: a gain keeps its value; a knee still leaves the knees in order.
  Shaping odd =
      shaping(true, ShapingModel::Callisto, {nan, 1, 2, 3, 4}, {nan, 100, nan, 50}, {12, 12, 12, 12});
  // NaN compares false with everything, so a limit built on comparisons may let it through; hence
  // a case of its own with NaN before and between real knees.
  odd.clamp();
  // Tested with isnan because a NaN does not equal itself.
  EXPECT_TRUE(std::isnan(odd.gain_db[0]));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(std::isnan(odd.hz[i])) << i;
  // The factor is slightly below 1.259921 to leave room for float rounding.
  for (int i = 1; i < 4; ++i) EXPECT_GE(odd.hz[i], odd.hz[i - 1] * 1.2599f) << i;
}

}  // namespace
