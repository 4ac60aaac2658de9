#pragma once
// A mounted element for tests that never scrolls and never takes focus: its scroll offset and
// size are zero, and scrolling or focusing succeeds and changes nothing. A test gives its id
// and its rectangle.
#include <expected>
#include <string>

#include "vdom/event.hpp"

namespace test_support {

class StillElement : public vdom::MountedElement {
 public:
  vdom::Task<std::expected<vdom::Vector2, std::string>> get_scroll_offset() override {
    co_return vdom::Vector2{};
  }
  vdom::Task<std::expected<vdom::Size2, std::string>> get_scroll_size() override { co_return vdom::Size2{}; }
  vdom::Task<std::expected<void, std::string>> scroll_to(vdom::ScrollToOptions) override {
    co_return std::expected<void, std::string>{};
  }
  vdom::Task<std::expected<void, std::string>> scroll(vdom::Vector2, vdom::ScrollBehavior) override {
    co_return std::expected<void, std::string>{};
  }
  vdom::Task<std::expected<void, std::string>> set_focus(bool) override {
    co_return std::expected<void, std::string>{};
  }
};

}  // namespace test_support
