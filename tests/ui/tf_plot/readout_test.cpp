// The read-out script's evaluation per page: a new page gets it again.
#include <gtest/gtest.h>

#include "src/ui/tf_plot/readout.hpp"
#include "vdom/testing.hpp"

namespace ui::tf_plot {
namespace {

TEST(PlotReadout, BatchesAsTriples) {
  // The second value contains quotation marks, which must come through as data with JSON escaping
  // rather than end the string early.
  const Updates u = {{"tf-mag", "d", "M0 0h2"}, {"tf-plot", "data-pts", "1,\"2\""}};
  EXPECT_EQ(batch(u), nlohmann::json::parse(R"([["tf-mag","d","M0 0h2"],["tf-plot","data-pts","1,\"2\""]])"));
  // With nothing to update the result is still an array, not null.
  EXPECT_EQ(batch({}), nlohmann::json::array());
}

TEST(PlotReadout, EvaluatedOncePerPageAndAgainWhenThePageIsGone) {
  vdom::TestPage page;
  ReadoutScript readout;
  const Updates u = {{"tf-mag", "d", ""}};
  readout.send(page, 0, u);
  // The second batch for the same page number goes through the evaluation already there, so one
  // script has received two values.
  readout.send(page, 0, u);
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0]->text, readout_script());
  EXPECT_EQ(page.scripts[0]->received.size(), 2u);

  readout.send(page, 1, u);  // the page was replaced after a web-content crash
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1]->received, std::vector<nlohmann::json>{batch(u)});

  readout.page_gone();  // the evaluation's channel closed
  // The page number hasn't changed since the last send; only the page_gone call makes this one
  // evaluate the script again.
  readout.send(page, 1, u);
  ASSERT_EQ(page.scripts.size(), 3u);
  EXPECT_EQ(page.scripts[2]->received.size(), 1u);
}

// A page whose first script's channel refuses its first value, as after a reload.
struct ReloadedPage final : vdom::Document {
  int evaluations = 0;
  // The flag belongs to the page rather than to the script, so a script evaluated after the
  // refusal accepts its values.
  bool refuse = true;
  struct Script final : vdom::Evaluator {
    ReloadedPage* page;
    explicit Script(ReloadedPage* p) : page(p) {}
    std::expected<void, std::string> send(const nlohmann::json&) override {
      // The exchange clears the flag as it reads it, so exactly one send fails, whichever script
      // makes it.
      if (!std::exchange(page->refuse, false)) return {};
      return std::unexpected(std::string("page gone"));
    }
    vdom::Task<std::expected<nlohmann::json, std::string>> recv() override { co_return nlohmann::json(); }
    vdom::Task<std::expected<nlohmann::json, std::string>> join() override { co_return nlohmann::json(); }
  };
  std::unique_ptr<vdom::Evaluator> eval(std::string) override {
    ++evaluations;
    return std::make_unique<Script>(this);
  }
  void set_title(std::string) override {}
  void create_head_element(std::string, std::vector<std::pair<std::string, std::string>>,
                           std::optional<std::string>) override {}
};

TEST(PlotReadout, AFailedSendIsReportedAndTheNextBatchEvaluatesAgain) {
  ReloadedPage page;
  ReadoutScript readout;
  const Updates u = {{"tf-mag", "d", ""}};
  // The failed batch is reported to the caller and not sent again. The failure also discards the
  // evaluation, so the next send under the same page number makes a second one.
  const auto failed = readout.send(page, 0, u);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "page gone");
  EXPECT_TRUE(readout.send(page, 0, u));
  EXPECT_EQ(page.evaluations, 2);
}

}  // namespace
}  // namespace ui::tf_plot
