// The optional target curve in its text form.
#include <gtest/gtest.h>

#include <optional>

#include "src/engine/eqfit/curve.hpp"
#include "tests/engine/eqfit/text_check.hpp"

namespace {

using engine::eqfit::Curve;
using namespace kvn_text;

TEST(CurveText, OlderNameReadsAsLivePa) {
  EXPECT_EQ(read<std::optional<Curve>>("Some(LivePaB)"), Curve::LivePa);
  // The older name is an alias for reading: LivePaB becomes Curve::LivePa, which is written as
  // LivePa, so a text read and written again loses the old spelling.
  EXPECT_EQ(compact(read<std::optional<Curve>>("Some(LivePaB)")), "Some(LivePa)");
  EXPECT_EQ(read<std::optional<Curve>>("None"), std::nullopt);
  EXPECT_EQ(compact(std::optional<Curve>(Curve::Flat)), "Some(Flat)");
}

}  // namespace
