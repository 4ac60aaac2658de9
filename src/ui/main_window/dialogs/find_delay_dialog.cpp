#include "src/ui/main_window/dialogs/find_delay_dialog.hpp"

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace button = shared_ui::components::button;
using vdom::attr;
using vdom::el;
using vdom::text;

constexpr float DEFAULT_RATE = 48000;
constexpr float MS_PER_S = 1000;

vdom::Node result(std::vector<vdom::Node> content) { return el("div", {attr("class", "result")}, std::move(content)); }

vdom::Node flat(const char* label, const char* hint, bool disabled, button::MouseCallback click) {
  return vdom::component(button::default_button, button::default_buttonProps::builder()
                                                     .button_type(button::ButtonType::Flat)
                                                     .label(label)
                                                     .hint(hint)
                                                     .disabled(disabled)
                                                     .onclick(std::move(click))
                                                     .build());
}

}  // namespace

vdom::Node find_delay_result(const engine::wire::Snapshot& live) {
  const float current = live.sample_rate ? float(live.delay_samples) / float(live.sample_rate) * MS_PER_S : 0.0f;
  if (live.found_delay) {
    const float rate = live.sample_rate ? float(live.sample_rate) : DEFAULT_RATE;
    const float found = float(*live.found_delay) / rate * MS_PER_S;
    return vdom::fragment(
        {result({text("Found "), el("b", {}, {text(fmt::format("{:.2f} ms", found))}),
                 text(fmt::format(" (quality {:.0f})", live.found_quality))}),
         result({text(fmt::format("Current {:.2f} ms, change {:+.2f} ms", current, found - current))})});
  }
  const std::string first = live.found_quality > 0
                                ? fmt::format("Searching, correlation too weak ({:.1f})", live.found_quality)
                                : live.status;
  return vdom::fragment({result({text(first)}), result({text(fmt::format("Current {:.2f} ms", current))})});
}

vdom::Node find_delay_dialog(const engine::wire::Snapshot& live, const std::function<void()>& cancel,
                             const std::function<void()>& accept) {
  return el(
      "div",
      {attr("class", "alert-background"), vdom::on("mousedown", [cancel](vdom::Event&) { cancel(); })},
      {el("div",
          {attr("class", "alert-card vertical kv-dialog"),
           vdom::on("mousedown", [](vdom::Event& e) { e.stop_propagation(); })},
          {el("div", {attr("class", "alert-title")}, {text("Find delay")}), find_delay_result(live),
           el("div", {attr("class", "horizontal space-between")},
              {flat("Cancel", "Keep the current delay (Escape)", false,
                    [cancel](vdom::Event&) { cancel(); }),
               flat("Accept", "Apply the found delay; the averages and the accumulated trace start over",
                    !live.found_delay, [accept](vdom::Event&) { accept(); })})})});
}

}  // namespace ui::main_window
