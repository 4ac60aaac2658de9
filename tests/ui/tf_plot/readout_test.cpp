// The read-out script's evaluation per page: a new page gets it again.
#include <gtest/gtest.h>

#include "src/ui/tf_plot/readout.hpp"
#include "vdom/testing.hpp"

namespace ui::tf_plot {
namespace {

TEST(PlotReadout, BatchesAsTriples) {
  const Updates u = {{"tf-mag", "d", "M0 0h2"}, {"tf-plot", "data-pts", "1,\"2\""}};
  EXPECT_EQ(batch(u), nlohmann::json::parse(R"([["tf-mag","d","M0 0h2"],["tf-plot","data-pts","1,\"2\""]])"));
  EXPECT_EQ(batch({}), nlohmann::json::array());
}

TEST(PlotReadout, EvaluatedOncePerPageAndAgainWhenThePageIsGone) {
  vdom::TestPage page;
  ReadoutScript readout;
  const Updates u = {{"tf-mag", "d", ""}};
  readout.send(page, 0, u);
  readout.send(page, 0, u);
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0]->text, readout_script());
  EXPECT_EQ(page.scripts[0]->received.size(), 2u);

  readout.send(page, 1, u);  // the page was replaced after a web-content crash
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1]->received, std::vector<nlohmann::json>{batch(u)});

  readout.page_gone();  // the evaluation's channel closed
  readout.send(page, 1, u);
  ASSERT_EQ(page.scripts.size(), 3u);
  EXPECT_EQ(page.scripts[2]->received.size(), 1u);
}

TEST(PlotReadout, AFailedSendIsReportedAndTheNextBatchEvaluatesAgain) {
  vdom::TestPage page;
  ReadoutScript readout;
  const Updates u = {{"tf-mag", "d", ""}};
  EXPECT_TRUE(readout.send(page, 0, u));
  page.drop(0);  // the page reloaded under the script
  EXPECT_FALSE(readout.send(page, 0, u));
  EXPECT_TRUE(readout.send(page, 0, u));
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1]->received.size(), 1u);
}

}  // namespace
}  // namespace ui::tf_plot
