#pragma once
// Runs a root component without a display: a virtual clock, the executor, the runtime
// and a test document that receives every batch.
//   vdom::TestHarness h(vdom::component(counter));
//   h.settle();
//   h.fire(*h.doc.find("id", "plus"), "click");
//   h.advance(std::chrono::milliseconds(400));
//   EXPECT_EQ(h.html(), "...");
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "vdom/channel.hpp"
#include "vdom/document.hpp"
#include "vdom/executor.hpp"
#include "vdom/runtime.hpp"
#include "vdom/test_document.hpp"

namespace vdom {

// The page's script side for tests: every script evaluated through the document is
// recorded; the test answers as the page would.
class TestPage final : public Document {
 public:
  struct Script {
    std::string text;
    std::vector<nlohmann::json> received;  // values the native side sent to the script
    std::optional<QueueSender<nlohmann::json>> to_native;
    std::optional<OneShotSender<std::expected<nlohmann::json, std::string>>> result;
  };
  struct HeadElement {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::optional<std::string> contents;
  };

  std::unique_ptr<Evaluator> eval(std::string script) override;
  void set_title(std::string t) override { title = std::move(t); }
  void create_head_element(std::string tag, std::vector<std::pair<std::string, std::string>> attrs,
                           std::optional<std::string> contents) override {
    head.push_back({std::move(tag), std::move(attrs), std::move(contents)});
  }

  // As the page: script i sends a value (vexa.send), returns, or lets go of its channel.
  void send(std::size_t i, nlohmann::json value);
  void finish(std::size_t i, std::expected<nlohmann::json, std::string> result);
  void drop(std::size_t i);

  std::vector<std::shared_ptr<Script>> scripts;
  std::string title;
  std::vector<HeadElement> head;
  // Called with each new script, for tests that answer automatically.
  std::function<void(std::size_t index, Script&)> on_eval;
};

class TestHarness {
 public:
  explicit TestHarness(Node root);
  ~TestHarness();

  VirtualClock clock;
  Executor executor{clock};
  Runtime runtime;
  TestDocument doc;
  std::shared_ptr<TestPage> page = std::make_shared<TestPage>();  // the root Document context
  std::size_t batches = 0;                                        // batches applied so far

  // Runs ready tasks and renders (applying each batch and firing "mounted" events)
  // until nothing is left to do at the current time.
  void settle();
  // Moves the virtual clock, running the tasks that come due, then settles.
  void advance(Duration d);
  // Dispatches a page event at an element, then settles. Returns whether a listener
  // prevented the default action.
  bool fire(ElementId id, const std::string& name, nlohmann::json data = nlohmann::json::object(),
            bool bubbles = true);
  // The element whose "id" attribute has this text; throws when there is none.
  ElementId by_id(const std::string& html_id) const;
  std::string html() const { return doc.html(); }
  // What get_client_rect answers for an element ("mounted" handles); unset: an error.
  void set_rect(ElementId id, Rect r) { rects_[id] = r; }

 private:
  void apply(const std::vector<std::uint8_t>& batch);
  std::map<ElementId, Rect> rects_;
};

}  // namespace vdom
