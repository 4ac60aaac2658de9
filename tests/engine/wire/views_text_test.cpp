// Text forms of the live transfer-function view and the meter view: exact compact texts in
// field order, what the reader requires, and fixed arrays that must hold their exact length.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "src/engine/wire/meter_snapshot.hpp"
#include "src/engine/wire/snapshot.hpp"
#include "tests/engine/wire/fields.hpp"

namespace {

using engine::wire::MeterSnapshot;
using engine::wire::Snapshot;
using testing::HasSubstr;
using wire_test::Fields;
using wire_test::record_text;

// Written as -inf in the text form, and read back from it.
constexpr float NEG_INF = -std::numeric_limits<float>::infinity();

// A live view in the middle of a sweep run, every field set apart from its default.
Snapshot measuring() {
  Snapshot s;
  s.points = {{20.0f, -6.5f, 45.0f, 0.9f}};
  s.accumulating = true;
  s.fill = {0.5f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0.25f};
  s.ir = {0.0f, -60.0f};
  s.ir_ms = 40.0f;
  s.arrivals = {{1.2f, 0.0f}, {3.5f, -18.0f}};
  s.harmonics = {{2, -40.5f}, {3, -52.0f}};
  s.frame = 32768;
  s.sample_rate = 48000;
  s.delay_samples = 480;
  s.gate = 0.7f;
  // The field is optional, so this is written as Some(512), unlike the plain numbers around it.
  s.found_delay = 512;
  s.found_quality = 12.5f;
  s.frames = 17;
  s.mic_db = -20.0f;
  s.ref_db = -180.0f;
  s.status = "Measuring";
  s.running = true;
  return s;
}

// Must match measuring() value for value and keep the writer's field order, since the joined text
// is compared whole. Fields that measuring() leaves alone stand here with their defaults, such as
// empty lists.
const Fields measuring_fields = {
    {"points", "[(freq:20.0,mag_db:-6.5,phase_deg:45.0,coherence:0.9)]"},
    {"accumulated", "[]"},
    {"accumulating", "true"},
    {"fill", "(0.5,1.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.25)"},
    {"ir", "[0.0,-60.0]"},
    {"ir_ms", "40.0"},
    {"arrivals", "[(ms:1.2,db:0.0),(ms:3.5,db:-18.0)]"},
    {"spectrum", "[]"},
    {"harmonics", "[(2,-40.5),(3,-52.0)]"},
    {"frame", "32768"},
    {"sample_rate", "48000"},
    {"delay_samples", "480"},
    {"gate", "0.7"},
    {"found_delay", "Some(512)"},
    {"found_quality", "12.5"},
    {"frames", "17"},
    {"mic_db", "-20.0"},
    {"ref_db", "-180.0"},
    {"status", "\"Measuring\""},
    {"subject", "\"\""},
    {"warning", "false"},
    {"running", "true"},
    {"lost", "false"},
};

// A meter whose short equivalent level has not filled its window yet.
MeterSnapshot metering() {
  MeterSnapshot m;
  m.spectrum = {{1000.0f, 62.5f, 0.0f, 1.0f}};
  m.spl_db = {70.5f, 68.0f, 69.25f};
  m.leq_db = {66.0f, -120.0f};
  m.leq_secs = 12;
  // The last two maxima have no value yet. They are negative infinity, whereas the level in leq_db
  // above stands at a finite -120.
  m.max_db = {71.0f, 69.0f, 70.0f, NEG_INF, NEG_INF};
  m.mic_db = -31.5f;
  m.frames = 1234;
  m.status = "Metering";
  m.running = true;
  m.sample_rate = 48000;
  m.hop_secs = 0.125f;
  return m;
}

// Must match metering() in the same way, including spectrum_peak, clipping, warning and lost,
// which it does not set.
const Fields metering_fields = {
    {"spectrum", "[(freq:1000.0,mag_db:62.5,phase_deg:0.0,coherence:1.0)]"},
    {"spectrum_peak", "[]"},
    {"spl_db", "(70.5,68.0,69.25)"},
    {"leq_db", "(66.0,-120.0)"},
    {"leq_secs", "12"},
    {"max_db", "(71.0,69.0,70.0,-inf,-inf)"},
    {"mic_db", "-31.5"},
    {"frames", "1234"},
    {"clipping", "false"},
    {"status", "\"Metering\""},
    {"warning", "false"},
    {"running", "true"},
    {"lost", "false"},
    {"sample_rate", "48000"},
    {"hop_secs", "0.125"},
};

// Checks both directions against one text, so a mistake made alike in writer and reader cannot
// cancel out. The last step needs values equal to themselves: -inf is, a NaN would not be.
template <class T>
void expect_exact_text(const T& value, const std::string& text) {
  EXPECT_EQ(kvn::to_compact(value), text);
  auto back = kvn::from_text<T>(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, value);
}

TEST(ViewText, RecordsWriteTheirFieldsInOrderAndReadBackEqual) {
  expect_exact_text(measuring(), record_text(measuring_fields));
  expect_exact_text(metering(), record_text(metering_fields));
  // A default record leaves nothing out: empty lists are written as [], empty text as a pair of
  // quotes and the absent found_delay as None.
  expect_exact_text(
      Snapshot{},
      "(points:[],accumulated:[],accumulating:false,fill:(0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0),"
      "ir:[],ir_ms:0.0,arrivals:[],spectrum:[],harmonics:[],frame:0,sample_rate:0,delay_samples:0,"
      "gate:0.0,found_delay:None,found_quality:0.0,frames:0,mic_db:0.0,ref_db:0.0,status:\"\","
      "subject:\"\",warning:false,running:false,lost:false)");
  expect_exact_text(
      MeterSnapshot{},
      "(spectrum:[],spectrum_peak:[],spl_db:(0.0,0.0,0.0),leq_db:(0.0,0.0),leq_secs:0,"
      "max_db:(0.0,0.0,0.0,0.0,0.0),mic_db:0.0,frames:0,clipping:false,status:\"\",warning:false,"
      "running:false,lost:false,sample_rate:0,hop_secs:0.0)");
}

TEST(ViewText, UnreachedMaximaStayNegativeInfinity) {
  auto back = kvn::from_text<MeterSnapshot>(record_text(metering_fields));
  ASSERT_TRUE(back.has_value()) << back.error();
  // The sign is tested as well, because isinf alone would also accept positive infinity.
  EXPECT_TRUE(std::isinf(back->max_db[3]) && back->max_db[3] < 0);
  EXPECT_TRUE(std::isinf(back->max_db[4]) && back->max_db[4] < 0);
}

// Every field but found_delay is required; a missing one names itself and the record.
template <class T>
void expect_fields_required(const Fields& fields, std::string_view record, std::string_view optional) {
  // Each pass drops one field and reads the rest. The optional field has to read without error,
  // and every other one must fail with its own name and the record's name in the message.
  for (const auto& [name, value] : fields) {
    SCOPED_TRACE(std::string(name));
    auto read = kvn::from_text<T>(record_text(fields, name));
    if (name == optional) {
      EXPECT_TRUE(read.has_value());
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_THAT(read.error(), HasSubstr("Unexpected missing field named `" + std::string(name) + "` in `" +
                                        std::string(record) + "`"));
  }
}

TEST(ViewText, EveryFieldIsRequiredExceptTheFoundDelay) {
  expect_fields_required<Snapshot>(measuring_fields, "Snapshot", "found_delay");
  // No field has an empty name, so here the optional branch is never taken and all fields of the
  // meter are required.
  expect_fields_required<MeterSnapshot>(metering_fields, "MeterSnapshot", "");

  // The full text holds Some(512), so an empty result can only come from the field being absent.
  auto without_delay = kvn::from_text<Snapshot>(record_text(measuring_fields, "found_delay"));
  ASSERT_TRUE(without_delay.has_value());
  EXPECT_EQ(without_delay->found_delay, std::nullopt);
}

TEST(ViewText, ReaderTakesAnyOrderTypeNamesAndUnknownFields) {
  // Built from the reverse iterators, so the fields arrive last to first and the reader has to
  // place them by name.
  Fields reordered(measuring_fields.rbegin(), measuring_fields.rend());
  // The unknown value mixes a list, an option and a quoted string, all of which must be skipped
  // before the record can close.
  reordered.push_back({"later_field", "(nested:[1,2],more:Some(\"x\"))"});
  auto read = kvn::from_text<Snapshot>("Snapshot" + record_text(reordered));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, measuring());

  auto meter = kvn::from_text<MeterSnapshot>("MeterSnapshot" + record_text(metering_fields));
  ASSERT_TRUE(meter.has_value()) << meter.error();
  EXPECT_EQ(*meter, metering());
}

TEST(ViewText, MalformedValuesFailTheWholeRecord) {
  struct Case {
    std::string_view field;
    std::string_view value;
    std::string_view message;
  };
  // The array of ten fails with nine values, with eleven and in square brackets. 256 is one more
  // than 8 bits hold, and -1 does not fit an unsigned frame. A bare 512 lacks its Some, and the
  // status lacks its quotes. An empty message matches any error, so those cases check only that
  // the read fails.
  const Case cases[] = {
      {"fill", "(0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0)", "an array of length 10"},
      {"fill", "(0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0)", "Expected closing `)`"},
      {"fill", "[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]", ""},
      {"harmonics", "[(256,-40.0)]", "Integer is out of bounds"},
      {"harmonics", "[[2,-40.0]]", ""},
      {"found_delay", "512", ""},
      {"frame", "-1", "Integer is out of bounds"},
      {"status", "Measuring", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + ": " + std::string(c.value));
    // A fresh copy for each case, with one value replaced in place, so order and all other fields
    // stay good and the failure can only come from that value.
    Fields fields = measuring_fields;
    for (auto& [name, value] : fields)
      if (name == c.field) value = c.value;
    auto read = kvn::from_text<Snapshot>(record_text(fields));
    ASSERT_FALSE(read.has_value());
    EXPECT_THAT(read.error(), HasSubstr(std::string(c.message)));
  }

  Fields repeated = measuring_fields;
  // The text already has lost:false, and the second entry must be refused rather than win over the
  // first.
  repeated.push_back({"lost", "true"});
  auto twice = kvn::from_text<Snapshot>(record_text(repeated));
  ASSERT_FALSE(twice.has_value());
  EXPECT_THAT(twice.error(), HasSubstr("Unexpected duplicate field named `lost` in `Snapshot`"));

  // Four values where max_db needs five: the meter's arrays are held to their exact length just as
  // fill is.
  Fields short_max = metering_fields;
  for (auto& [name, value] : short_max)
    if (name == "max_db") value = "(71.0,69.0,70.0,-inf)";
  auto meter = kvn::from_text<MeterSnapshot>(record_text(short_max));
  ASSERT_FALSE(meter.has_value());
  EXPECT_THAT(meter.error(), HasSubstr("an array of length 5"));
}

}  // namespace
