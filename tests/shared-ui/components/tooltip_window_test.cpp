// The tooltip in a real WebKitGTK window under Xvfb, moved by real pointer motion: over a
// hinted button it shows below it, over one at the window's bottom above it, and it hides
// when the pointer leaves.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/tooltip.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using namespace shared_ui::components;

// The 4px padding is the gap that the position checks below add or subtract, so changing it means
// changing them too.
const char* const css =
    ":root { --padding: 4px } body { margin: 0 } .button { width: 100px; height: 30px; margin: 0 }"
    " .tooltip { position: fixed; white-space: nowrap; font: 14px sans-serif; padding: 2px 6px }";

// The fixed wrapper puts each button at a chosen spot, independent of the other content. The hint
// doubles as the label.
vdom::Node hinted(const char* hint, const char* place) {
  return vdom::el("div", {vdom::attr("style", std::string("position: fixed; ") + place)},
                  {vdom::component(button::default_button, button::default_buttonProps::builder()
                                                               .label(hint)
                                                               .hint(hint)
                                                               .onclick([](vdom::Event&) {})
                                                               .build())});
}

// use_hook keeps one store across renders, and providing it here puts it above both buttons and
// the tooltip. Without a store in context the buttons would fall back to the native title.
vdom::Node tooltip_window() {
  vdom::provide_context(vdom::use_hook<tooltip::TooltipStore>([] { return tooltip::TooltipStore(); }));
  return vdom::el("div", {},
                  {vdom::el("style", {}, {vdom::text(css)}), hinted("Run (Space)", "left: 40px; top: 40px"),
                   hinted("Stop", "left: 200px; bottom: 4px"),
                   vdom::el("p", {vdom::attr("id", "count")}, {vdom::text("ready")}),
                   vdom::component(tooltip::global_tooltip)});
}

// Edges in page pixels. opacity stays the text of the computed style, so it is compared with "1"
// and "0" as strings.
struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::string opacity;
};

// The page answers with five values separated by spaces, and anything less than all five gives
// nullopt. %15s leaves room for the terminator in the 16-byte buffer.
std::optional<Box> box(WebKitWebView* view, const std::string& selector) {
  auto text =
      page_text(view, "(() => { const e = document.querySelector('" + selector +
                          "'); const r = e.getBoundingClientRect(); return r.left + ' ' + r.top + ' ' + "
                          "r.right + ' ' + r.bottom + ' ' + getComputedStyle(e).opacity; })()");
  Box b;
  char opacity[16] = {};
  if (!text ||
      std::sscanf(text->c_str(), "%lf %lf %lf %lf %15s", &b.left, &b.top, &b.right, &b.bottom, opacity) != 5)
    return std::nullopt;
  b.opacity = opacity;
  return b;
}

TEST(TooltipWindow, RealPointerMotionShowsTheHintBelowOrAboveTheButtonAndLeavingHidesIt) {
  // Declared before the shell, so it is destroyed after it. GTK has to be started before the shell
  // is opened.
  WindowTestEnvironment environment;
  auto gtk_failure = environment.start_gtk();
  ASSERT_FALSE(gtk_failure) << *gtk_failure;
  vexa_desktop::config::Config config;
  config.window.title = "Hints";
  config.window.inner_size = {480, 320};
  auto shell = open_shell(config, vdom::component(tooltip_window));
  ASSERT_TRUE(shell);
  auto& window = shell->window();
  WebKitWebView* view = window.web_view();
  // The "ready" paragraph marks the first render. Both it and the mapped window are awaited before
  // anything is measured or the pointer moves.
  ASSERT_TRUE(page_shows(view, "ready", 120s)) << "the page never showed the first render";
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); }, 30s));

  // The plain selector finds the first button in the document, Run. Stop is reached through its
  // wrapper, the second div among its siblings.
  const auto run = box(view, "button");
  const auto stop = box(view, "div:nth-of-type(2) > button");
  ASSERT_TRUE(run && stop);
  // A failed read becomes an empty Box whose opacity is neither "1" nor "0", so the waits below
  // keep polling instead of passing by accident.
  const auto tip = [&] { return box(view, ".tooltip").value_or(Box{}); };

  // Starts in the corner, outside both buttons, so that the next motion really enters one.
  pointer_event(view, GDK_MOTION_NOTIFY, 2, 2);
  pointer_event(view, GDK_MOTION_NOTIFY, (run->left + run->right) / 2, (run->top + run->bottom) / 2);
  // Shown, then placed below the button, centred on it.
  EXPECT_TRUE(run_until(
      [&] {
        // The tooltip becomes visible before it is placed, so opacity and position are polled
        // together. With the button's bottom at 70, the top must be 74; the centre may be off by
        // one pixel.
        auto t = tip();
        return t.opacity == "1" && t.top == run->bottom + 4 &&
               std::abs((t.left + t.right) / 2 - (run->left + run->right) / 2) <= 1;
      },
      60s))
      << "the tooltip is at " << tip().left << "," << tip().top << "-" << tip().right << "," << tip().bottom
      << " with opacity " << tip().opacity << ", the button at " << run->left << "," << run->top << "-"
      << run->right << "," << run->bottom << "; style "
      << page_text(view, "document.querySelector('.tooltip').getAttribute('style')").value_or("");
  EXPECT_EQ(page_text(view, "document.querySelector('.tooltip').textContent"), "Run (Space)");

  pointer_event(view, GDK_MOTION_NOTIFY, 2, 2);
  EXPECT_TRUE(run_until([&] { return tip().opacity == "0"; }, 60s)) << "leaving the button did not hide it";

  // At the window's bottom there is no room below (bottom + 8 + height > 320): it goes above.
  pointer_event(view, GDK_MOTION_NOTIFY, (stop->left + stop->right) / 2, (stop->top + stop->bottom) / 2);
  // In a page 320 high, Stop's bottom edge is at 316, and 316 + 8 is already over 320 whatever the
  // tooltip's height. With the button's top at 286, the tooltip must end at 282.
  EXPECT_TRUE(run_until(
      [&] {
        auto t = tip();
        return t.opacity == "1" && t.bottom == stop->top - 4;
      },
      60s))
      << "the tooltip is at " << tip().left << "," << tip().top << "-" << tip().bottom << " with opacity "
      << tip().opacity;
  // A hidden tooltip keeps its old text, so this also shows that the hint was replaced.
  EXPECT_EQ(page_text(view, "document.querySelector('.tooltip').textContent"), "Stop");
  EXPECT_TRUE(environment.errors().empty());
}

}  // namespace
