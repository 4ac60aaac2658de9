// Bands in their text form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/engine/eqfit/band.hpp"
#include "tests/engine/eqfit/text_check.hpp"

namespace {

using engine::eqfit::Band;
using engine::eqfit::BandKind;
using namespace kvn_text;
using testing::HasSubstr;

// Each case runs both ways against one string, so a change to the writer or the reader alone fails
// here. The strings also fix how floats are written: 1000.0 keeps one decimal, 1.25 keeps two.
TEST(BandText, WrittenInFieldOrderAndReadBack) {
  const std::vector<std::pair<Band, std::string>> cases = {
      {{1000.0f, -3.5f, 0.7f, true, BandKind::Peak}, "(hz:1000.0,gain_db:-3.5,q:0.7,on:true,kind:Peak)"},
      {{80.0f, 4.0f, 0.5f, false, BandKind::LowShelf}, "(hz:80.0,gain_db:4.0,q:0.5,on:false,kind:LowShelf)"},
      {{12000.0f, -6.0f, 1.25f, true, BandKind::HighShelf},
       "(hz:12000.0,gain_db:-6.0,q:1.25,on:true,kind:HighShelf)"},
  };
  for (const auto& [band, text] : cases) {
    EXPECT_EQ(compact(band), text);
    // The comparison uses Band's own equality, so 0.7 in the text has to come back as the very
    // float 0.7f.
    EXPECT_EQ(read<Band>(text), band) << text;
  }
  EXPECT_EQ(compact(std::vector<Band>{}), "[]");
  EXPECT_EQ(pretty(cases[1].first),
            "(\n    hz: 80.0,\n    gain_db: 4.0,\n    q: 0.5,\n    on: false,\n    kind: LowShelf,\n)");
}

TEST(BandText, ReaderTolerance) {
  // Older texts: only frequency, gain and Q give an active peak.
  EXPECT_EQ(read<Band>("(hz:250,gain_db:-2,q:4)"), (Band{250.0f, -2.0f, 4.0f, true, BandKind::Peak}));
  // Type name, any order, unknown fields with nested values skipped.
  EXPECT_EQ(
      read<Band>("Band(kind:HighShelf, later:(a:[1,2],b:Some(\"x\")), q:1, on:false, gain_db:3, hz:5000)"),
      (Band{5000.0f, 3.0f, 1.0f, false, BandKind::HighShelf}));
}

TEST(BandText, Refusals) {
  // Unlike on and kind, which fall back to true and Peak, q has no default. Matching a substring
  // leaves the reported position open.
  EXPECT_THAT(read_error<Band>("(hz:250,gain_db:-2)"),
              HasSubstr(": Unexpected missing field named `q` in `Band`"));
  // Columns count from 1 and the end is exclusive: kind: fills columns 24 to 28, Notch 29 to 33,
  // hence 1:29-1:34.
  EXPECT_EQ(read_error<Band>("(hz:250,gain_db:-2,q:1,kind:Notch)"),
            "1:29-1:34: Unexpected variant named `Notch` in enum `BandKind`, expected one of `Peak`, "
            "`LowShelf`, or `HighShelf` instead");
  EXPECT_THAT(read_error<Band>("(hz:250,gain_db:-2,q:1,hz:300)"),
              HasSubstr(": Unexpected duplicate field named `hz` in `Band`"));
  // Kinds are read by their exact names only.
  EXPECT_FALSE(kvn::from_text<BandKind>("peak"));
}

}  // namespace
