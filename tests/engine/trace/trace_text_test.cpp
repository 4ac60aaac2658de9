// The trace's text: its written fields in order, `flipped` only when set, the in-memory fields
// never, and what a reader takes as defaults or refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "src/engine/trace/trace.hpp"

namespace {

using engine::trace::Layer;
using engine::trace::Trace;
using testing::HasSubstr;

Trace stored() {
  Trace t;
  t.name = "Main L";
  t.source = "Main";
  t.position = "FOH";
  t.fs = 48000;
  t.delay_samples = 480;
  t.gate = 0.7f;
  // Two values are enough here, because reading text does not check the counts; validate does that
  // separately and would refuse this trace.
  t.h = {{1.0f, 0.0f}, {0.5f, -0.25f}};
  t.confidence = {1.0f, 0.75f};
  t.ir = {0.0f, -60.0f};
  t.ir_ms = 40.0f;
  t.arrivals = {{0.0f, 0.0f}, {2.5f, -12.0f}};
  // The samples include both ends of the 16-bit range, which must survive writing and reading.
  t.layers = {{1024, 0.001f, {0, -32768, 32767}}};
  t.cal = {1.5f, -2.0f};
  t.visible = false;
  t.id = 7;
  t.frame_size = 32768;
  return t;
}

// The closing bracket is left off so that a test can add further fields before it. The string must
// list the values of stored() in the order they are written, so a change to one needs the same
// change to the other.
const std::string STORED =
    "(name:\"Main L\",source:\"Main\",position:\"FOH\",fs:48000,n:0,delay_samples:480,gate:0.7,"
    "h:[(1.0,0.0),(0.5,-0.25)],confidence:[1.0,0.75],ir:[0.0,-60.0],ir_ms:40.0,"
    "arrivals:[(ms:0.0,db:0.0),(ms:2.5,db:-12.0)],layers:[(n:1024,scale:0.001,ir:[0,-32768,32767])],"
    "cal:[1.5,-2.0],visible:false,used:true,id:7,frame_size:32768";

TEST(TraceText, WrittenInFieldOrderWithFlippedOnlyWhenSet) {
  struct Case {
    std::string_view what;
    Trace trace;
    std::string text;
  };
  Trace flipped = stored();
  flipped.flipped = true;
  Trace bins = stored();
  bins.n = 1024;
  bins.layers.clear();
  bins.cal.clear();
  std::string bins_text = STORED;
  // The first match is the field itself, since no earlier field contains this text.
  bins_text.replace(bins_text.find("n:0"), 3, "n:1024");
  // The length runs up to the comma before cal, so that comma stays in place as the separator.
  bins_text.replace(bins_text.find("layers:["), bins_text.find(",cal:") - bins_text.find("layers:["),
                    "layers:[]");
  // 14 is the length of the text searched for and has to change along with the calibration in
  // stored().
  bins_text.replace(bins_text.find("cal:[1.5,-2.0]"), 14, "cal:[]");
  const Case cases[] = {
      {"flipped clear", stored(), STORED + ")"},
      {"flipped set", flipped, STORED + ",flipped:true)"},
      {"fft bins without layers", bins, bins_text + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    // Checked in both directions: the trace gives exactly this text, and the text gives back an
    // equal trace. The second part relies on floats such as 0.7 and 0.001 being written with
    // enough digits to read back unchanged.
    EXPECT_EQ(kvn::to_compact(c.trace), c.text);
    auto back = kvn::from_text<Trace>(c.text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c.trace);
  }
}

TEST(TraceText, WindowedValuesAndPointsAreNeverWrittenNorRead) {
  Trace t = stored();
  t.windowed = {{9.0f, 9.0f}, {8.0f, 8.0f}};
  t.points = {{20.0f, 0.0f, 0.0f, 1.0f}};
  // Filling both fields must leave the text the same as for a trace without them.
  EXPECT_EQ(kvn::to_compact(t), STORED + ")");

  auto back = kvn::from_text<Trace>(STORED +
                                    ",windowed:[(9.0,9.0)],points:[(freq:20.0,mag_db:0.0,phase_deg:0.0,"
                                    "coherence:1.0)])");
  // The reader passes over these two names without an error, and their contents go nowhere.
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(back->windowed.empty());
  EXPECT_TRUE(back->points.empty());
  EXPECT_EQ(*back, stored());
}

TEST(TraceText, MissingFieldsTakeTheirDefaults) {
  std::string h = "[";
  std::string confidence = "[";
  // The full 240 values are needed because the test ends by validating the trace, which a shorter
  // list would fail.
  for (int i = 0; i < 240; ++i) {
    h += i ? ",(1.0,0.0)" : "(1.0,0.0)";
    confidence += i ? ",0.5" : "0.5";
  }
  // The type name before the bracket is optional: this text has it, while the other tests read
  // theirs without it.
  auto t = kvn::from_text<Trace>("Trace(fs:48000,h:" + h + "],confidence:" + confidence + "])");
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->name, "");
  EXPECT_EQ(t->source, "");
  EXPECT_EQ(t->position, "Position 1");
  // The text default and default_position() must agree, or a trace read without a position would
  // be listed apart from one that was given the default.
  EXPECT_EQ(t->position, engine::trace::default_position());
  EXPECT_EQ(t->n, 0u);
  EXPECT_EQ(t->delay_samples, 0u);
  EXPECT_EQ(t->gate, 0.0f);
  EXPECT_EQ(t->ir_ms, 0.0f);
  EXPECT_TRUE(t->ir.empty() && t->arrivals.empty() && t->layers.empty() && t->cal.empty());
  EXPECT_TRUE(t->visible);
  EXPECT_TRUE(t->used);
  EXPECT_EQ(t->id, 0u);
  EXPECT_EQ(t->frame_size, 0u);
  EXPECT_FALSE(t->flipped);
  EXPECT_EQ(t->h.size(), 240u);
  EXPECT_TRUE(t->validate().has_value());
}

TEST(TraceText, RequiredFieldsAndLayerValuesAreChecked) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The rate, the values and the confidences are required, and so are all three fields of a layer.
  // The two sample cases lie one step outside the 16-bit range, so they must be refused rather
  // than wrapped or limited. A repeated field is an error too, instead of the last one winning.
  const Case cases[] = {
      {"(h:[],confidence:[])", "Unexpected missing field named `fs` in `Trace`"},
      {"(fs:48000,confidence:[])", "Unexpected missing field named `h` in `Trace`"},
      {"(fs:48000,h:[])", "Unexpected missing field named `confidence` in `Trace`"},
      {"(fs:48000,h:[],confidence:[],layers:[(n:1024,ir:[])])",
       "Unexpected missing field named `scale` in `Layer`"},
      {"(fs:48000,h:[],confidence:[],layers:[(scale:1.0,ir:[])])",
       "Unexpected missing field named `n` in `Layer`"},
      {"(fs:48000,h:[],confidence:[],layers:[(n:1024,scale:1.0)])",
       "Unexpected missing field named `ir` in `Layer`"},
      {"(fs:48000,h:[],confidence:[],layers:[(n:1024,scale:1.0,ir:[32768])])", "Integer is out of bounds"},
      {"(fs:48000,h:[],confidence:[],layers:[(n:1024,scale:1.0,ir:[-32769])])", "Integer is out of bounds"},
      {"(fs:48000,h:[(1.0,0.0,0.5)],confidence:[])", "Expected closing `)`"},
      {"(fs:48000,h:[],confidence:[],flipped:true,flipped:false)",
       "Unexpected duplicate field named `flipped` in `Trace`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = kvn::from_text<Trace>(c.text);
    ASSERT_FALSE(t.has_value());
    // Matching part of the message leaves room for other text around it.
    EXPECT_THAT(t.error(), HasSubstr(c.message));
  }
}

}  // namespace
