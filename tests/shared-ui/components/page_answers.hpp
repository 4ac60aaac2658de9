#pragma once
// Element rectangles that the test answers when it chooses, in any order, as a slow page
// would: every rectangle query waits until the test answers it or lets it fail.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "vdom/channel.hpp"
#include "vdom/event.hpp"
#include "vdom/testing.hpp"

namespace shared_ui_test {

class RectQueries {
 public:
  struct Query {
    vdom::ElementId element;
    std::optional<vdom::OneShotSender<std::expected<vdom::Rect, std::string>>> answer;
  };

  // Makes the harness's mounted elements ask here; call before the first settle.
  void install(vdom::TestHarness& h);
  // Answers query i (in the order they were asked); the harness must settle afterwards.
  void answer(std::size_t i, vdom::Rect r);
  void fail(std::size_t i);
  std::size_t asked() const { return queries_->size(); }
  vdom::ElementId element_of(std::size_t i) const { return queries_->at(i).element; }

 private:
  std::shared_ptr<std::vector<Query>> queries_ = std::make_shared<std::vector<Query>>();
};

inline nlohmann::json pointer(const char* type, double client_x = 0, double offset_x = 0) {
  return {{"pointerType", type}, {"clientX", client_x}, {"offsetX", offset_x}, {"button", 0}};
}

}  // namespace shared_ui_test
