/*
 * Pins down the text form of the measurement records, so that a change in field names, field order
 * or strictness shows up here. Values are written with compact and read with kvn::from_text, whose
 * result holds either the value or an error message. Points and arrivals go both ways inside
 * lists, single records test the reader's tolerance, and the weighting enum is covered last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/kvn/kvn.hpp"
#include "tests/support/kvn_text.hpp"

namespace engine::tf {
namespace {

using kvn_text::compact;

TEST(RecordText, PointsAndArrivalsAreWrittenAsFieldRecordsAndReadBack) {
  const std::vector<Point> points = {{20.0f, -3.5f, 45.25f, 1.0f}, {20000.0f, -180.0f, -179.5f, 0.0f}};
  const std::string text = compact(points);
  EXPECT_EQ(text.find("Point"), std::string::npos) << "written without the type name: " << text;
  // The prefix stops after the first digit of 20, so the test fixes the list and record brackets
  // and the leading field but not how the number ends.
  EXPECT_EQ(text.substr(0, 8), "[(freq:2") << text;
  EXPECT_LT(text.find("mag_db"), text.find("phase_deg"));
  EXPECT_LT(text.find("phase_deg"), text.find("coherence"));
  EXPECT_EQ(kvn::from_text<std::vector<Point>>(text), points);

  const std::vector<Arrival> arrivals = {{-1.5f, -12.0f}, {0.0f, 0.0f}};
  const std::string arrival_text = compact(arrivals);
  EXPECT_EQ(arrival_text.substr(0, 5), "[(ms:") << arrival_text;
  EXPECT_EQ(kvn::from_text<std::vector<Arrival>>(arrival_text), arrivals);
}

TEST(RecordText, ReadingIsStrictAboutTheFieldsItHas) {
  const Point want{100.0f, -6.0f, 90.0f, 0.5f};
  // Type name allowed, any order, unknown fields skipped with their value.
  EXPECT_EQ(kvn::from_text<Point>("Point(coherence:0.5,phase_deg:90,extra:(a:1),freq:100,mag_db:-6)"), want);
  // The fields are given in reverse, so a reader that went by position would swap 2.5 and -3.
  EXPECT_EQ(kvn::from_text<Arrival>("Arrival(db:-3,ms:2.5,note:\"late\")"), (Arrival{2.5f, -3.0f}));

  const auto missing = kvn::from_text<Point>("(freq:100,mag_db:-6,phase_deg:90)");
  ASSERT_FALSE(missing.has_value());
  // The message has to name the absent field, not just report a failure.
  EXPECT_NE(missing.error().find("coherence"), std::string::npos) << missing.error();
  EXPECT_FALSE(kvn::from_text<Arrival>("(ms:1)").has_value());
  // All four fields are present, so only the repeated freq can cause the refusal.
  EXPECT_FALSE(kvn::from_text<Point>("(freq:1,freq:2,mag_db:0,phase_deg:0,coherence:0)").has_value());
}

TEST(RecordText, WeightingIsItsBareVariantName) {
  for (const auto& [w, name] :
       {std::pair{Weighting::Z, "Z"}, std::pair{Weighting::A, "A"}, std::pair{Weighting::C, "C"}}) {
    EXPECT_EQ(compact(w), name);
    EXPECT_EQ(kvn::from_text<Weighting>(name), w);
  }
  // Refused in turn: an unknown variant, the wrong case, a quoted string and a number.
  for (const char* bad : {"B", "a", "\"A\"", "0"})
    EXPECT_FALSE(kvn::from_text<Weighting>(bad).has_value()) << bad;
}

}  // namespace
}  // namespace engine::tf
