#pragma once
// A mounted element of a window's page: its geometry, scrolling and focus, each asked of the
// page as a query.
#include <memory>

#include "shell/desktop_context.hpp"
#include "vdom/event.hpp"

namespace vexa_desktop::element {

// The failure of an element the page does not have as an HTML element.
inline constexpr const char* failed_to_query = "Failed to query the element";

class DesktopElement final : public vdom::MountedElement {
 public:
  DesktopElement(vdom::ElementId id, std::weak_ptr<desktop_context::DesktopService> desktop)
      : id_(id), desktop_(std::move(desktop)) {}

  vdom::ElementId id() const override { return id_; }
  vdom::Task<std::expected<vdom::Vector2, std::string>> get_scroll_offset() override;
  vdom::Task<std::expected<vdom::Size2, std::string>> get_scroll_size() override;
  vdom::Task<std::expected<vdom::Rect, std::string>> get_client_rect() override;
  vdom::Task<std::expected<void, std::string>> scroll_to(vdom::ScrollToOptions options) override;
  vdom::Task<std::expected<void, std::string>> scroll(vdom::Vector2 to,
                                                      vdom::ScrollBehavior behavior) override;
  vdom::Task<std::expected<void, std::string>> set_focus(bool focus) override;

 private:
  // The script's result; an error once the window has gone.
  vdom::Task<std::expected<nlohmann::json, std::string>> ask(std::string script);
  vdom::Task<std::expected<void, std::string>> act(std::string script);

  vdom::ElementId id_;
  std::weak_ptr<desktop_context::DesktopService> desktop_;
};

// A page's rectangle answer: {"origin": [x, y], "size": [w, h]} or [[x, y], [w, h]].
std::optional<vdom::Rect> read_rect(const nlohmann::json& answer);

}  // namespace vexa_desktop::element
