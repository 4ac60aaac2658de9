// A hostile line costs what its size allows: a line of empty names fails while it is read,
// within the memory its text allows, and no line throws out of the reader.
#include <gtest/gtest.h>

#include <string>

#include "src/kvn/budget.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/allocations.hpp"

namespace {

TEST(HostileLine, EmptyNamesFailWithinTheirBound) {
  // 8 MiB of `"",`: 2.8 million names of 32 bytes each if built.
  std::string line = "Delta(ack:0,delta:Projects([";
  while (line.size() < (std::size_t{8} << 20)) line += "\"\",";
  line += "]))\n";
  std::expected<proto::ToUi, std::string> read;
  std::size_t peak = 0;
  {
    test_support::Allocations counting;
    read = proto::parse<proto::ToUi>(line);
    peak = counting.peak();
  }
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().ends_with("The value needs more memory than its text allows")) << read.error();
  EXPECT_LE(peak, kvn::detail::decoded_allowance(line.size()) * 3 / 2 + 4096) << peak;
}

TEST(HostileLine, RunningOutOfMemoryIsAParseError) {
  std::string line = "Delta(ack:0,delta:Projects([";
  for (int i = 0; i < 10000; ++i) line += "\"Show " + std::to_string(i) + "\",";
  line += "]))";
  for (std::size_t limit : {std::size_t{1} << 10, std::size_t{64} << 10}) {
    std::expected<proto::ToUi, std::string> read;
    {
      test_support::Allocations counting(limit);
      read = proto::parse<proto::ToUi>(line);
    }
    ASSERT_FALSE(read) << limit;
    EXPECT_TRUE(read.error().ends_with("Not enough memory to read the value")) << read.error();
  }
  EXPECT_TRUE(proto::parse<proto::ToUi>(line));
}

}  // namespace
