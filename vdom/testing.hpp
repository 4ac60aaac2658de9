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

#include "vdom/executor.hpp"
#include "vdom/runtime.hpp"
#include "vdom/test_document.hpp"

namespace vdom {

class TestHarness {
 public:
  explicit TestHarness(Node root);
  ~TestHarness();

  VirtualClock clock;
  Executor executor{clock};
  Runtime runtime;
  TestDocument doc;
  std::size_t batches = 0;  // batches applied so far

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
