#include "src/ui/main_window/dialogs/find_delay_dialog.hpp"

#include <fmt/format.h>

#include "src/engine/wire/delay_ms.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/card_kit/modal_card.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

using vdom::attr;
using vdom::el;
using vdom::text;

constexpr std::uint32_t DEFAULT_RATE = 48000;

vdom::Node result(std::vector<vdom::Node> content) { return el("div", {attr("class", "result")}, std::move(content)); }

}  // namespace

vdom::Node find_delay_result(const engine::wire::Snapshot& live) {
  const float current = engine::wire::samples_to_ms(live.delay_samples, live.sample_rate);
  if (live.found_delay) {
    const float found =
        engine::wire::samples_to_ms(*live.found_delay, live.sample_rate ? live.sample_rate : DEFAULT_RATE);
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
          modal_card_props("alert-card vertical kv-dialog", "Find delay",
                           {vdom::on("mousedown", [](vdom::Event& e) { e.stop_propagation(); })}),
          {el("div", {attr("class", "alert-title")}, {text("Find delay")}), find_delay_result(live),
           el("div", {attr("class", "horizontal space-between")},
              {labelled_button(ButtonType::Flat, "Cancel", "Keep the current delay (Escape)", false,
                               [cancel](vdom::Event&) { cancel(); }),
               labelled_button(ButtonType::Flat, "Accept",
                               "Apply the found delay; the averages and the accumulated trace start over",
                               !live.found_delay, [accept](vdom::Event&) { accept(); })})})});
}

}  // namespace ui::main_window
