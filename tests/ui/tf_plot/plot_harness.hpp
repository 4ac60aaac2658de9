#pragma once
// A plot component rendered on the test document, in a window that has a page generation.
#include <memory>
#include <string>

#include "shell/desktop_context.hpp"
#include "vdom/testing.hpp"

namespace plot_test {

struct Rendered {
  std::shared_ptr<vexa_desktop::desktop_context::DesktopService> desktop =
      std::make_shared<vexa_desktop::desktop_context::DesktopService>();
  vdom::TestHarness h;

  explicit Rendered(vdom::Node root) : h(std::move(root)) {
    h.runtime.provide_root_context(desktop);
    h.settle();
  }
  std::string attr(const std::string& id, const std::string& name) const {
    return h.doc.attribute(h.by_id(id), name).value_or("<none>");
  }
};

}  // namespace plot_test
