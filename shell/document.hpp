#pragma once
// A window's document for its components: scripts evaluated in the page as queries that can
// talk back, the window title and elements added to the page head.
#include <memory>

#include "shell/desktop_context.hpp"
#include "vdom/document.hpp"

namespace vexa_desktop::document {

class DesktopDocument final : public vdom::Document {
 public:
  explicit DesktopDocument(std::weak_ptr<desktop_context::DesktopService> desktop)
      : desktop_(std::move(desktop)) {}

  // After the window has gone the evaluation fails each call with "Query has already been resolved".
  std::unique_ptr<vdom::Evaluator> eval(std::string script) override;
  // Nothing once the window has gone.
  void set_title(std::string title) override;
  void create_head_element(std::string tag, std::vector<std::pair<std::string, std::string>> attrs,
                           std::optional<std::string> contents) override;

 private:
  std::weak_ptr<desktop_context::DesktopService> desktop_;
};

// The script that adds a head element (also used by the page's own head builders).
std::string head_element_script(const std::string& tag,
                                const std::vector<std::pair<std::string, std::string>>& attrs,
                                const std::optional<std::string>& contents);

}  // namespace vexa_desktop::document
