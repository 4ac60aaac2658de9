// Reading calibration texts: comments and headings, decimal commas, bad values, order.
#include <gtest/gtest.h>

#include "src/engine/miccal/miccal.hpp"

namespace miccal = engine::miccal;
using Pairs = miccal::Calibration;

TEST(CalibrationText, ParsesTheTablesMicrophonesComeWith) {
  struct Case {
    const char* text;
    Pairs pairs;
  };
  const Case cases[] = {
      // A sensitivity header, a comment, a heading and blank lines are skipped.
      {"*Sens -38.5 dBV\n# comment\n20 -1.2\n\nFreq(Hz) dB\n 10000\t0.5 \r\n", {{20, -1.2f}, {10000, 0.5f}}},
      // Without any dot, commas inside both fields are decimal commas.
      {"20,5;-1,2\n# 1.5 a skipped line does not count\n1000,0;0,0", {{20.5f, -1.2f}, {1000, 0}}},
      // A dot anywhere in a kept line: the comma separates fields.
      {"20, -1.2\n", {{20, -1.2f}}},
      // No line with two comma fields: commas separate.
      {"20,-1\n1000,0\n", {{20, -1}, {1000, 0}}},
      // Frequencies not above 0 and non-finite levels are skipped; extra columns ignored.
      {"0 1\n-20 2\n50 nan\n100 3 45\n+.5e3 +1.\n", {{100, 3}, {500, 1}}},
      // Sorted ascending; equal frequencies keep their order.
      {"1000 1\n100 2\n1000 3\n", {{100, 2}, {1000, 1}, {1000, 3}}},
      // Carriage returns alone do not end lines: one line, its first two fields.
      {"20 1\r30 2\r40 3", {{20, 1}}},
      // Unicode white space trims and splits; a trailing field with text is only a column.
      {"\u00a020\u20031.5\u3000x", {{20, 1.5f}}},
      // Out of range: a tiny level reads as 0, a huge frequency is infinite and skipped.
      {"1e60 1\n20 1e-60\n", {{20, 0}}},
  };
  for (const auto& c : cases) {
    auto got = miccal::parse(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.pairs) << c.text;
  }
}

TEST(CalibrationText, WithoutPairsIsAnError) {
  for (const char* text :
       {"", "# only\n* comments\n; here\n", "Freq dB\n20\n", "20Hz 1dB\n", "\xff\xfe 1 2x"})
    EXPECT_EQ(miccal::parse(text).error(), "no frequency / dB pairs found") << text;
}
