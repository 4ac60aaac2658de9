#include "src/ui/main_window/dialogs/find_delay_dialog.hpp"

#include <optional>
#include <string>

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
// The dialog's two result lines, which screen readers read as its description; one search is
// shown at a time, so the ids are the page's only ones.
constexpr const char* RESULT_ID = "kv-find-delay-result";
constexpr const char* CURRENT_ID = "kv-find-delay-current";

vdom::Node result(std::vector<vdom::Node> content, bool with_ids, const char* id) {
  return el("div",
            {attr("class", "result"), attr("id", with_ids ? std::optional<std::string>(id) : std::nullopt)},
            std::move(content));
}

}  // namespace

vdom::Node find_delay_result(const engine::wire::Snapshot& live, bool with_ids) {
  const float current = engine::wire::samples_to_ms(live.delay_samples, live.sample_rate);
  if (live.found_delay) {
    const float found =
        engine::wire::samples_to_ms(*live.found_delay, live.sample_rate ? live.sample_rate : DEFAULT_RATE);
    return vdom::fragment(
        {result({text("Found "), el("b", {}, {text(fmt::format("{:.2f} ms", found))}),
                 text(fmt::format(" (quality {:.0f})", live.found_quality))},
                with_ids, RESULT_ID),
         result({text(fmt::format("Current {:.2f} ms, change {:+.2f} ms", current, found - current))},
                with_ids, CURRENT_ID)});
  }
  const std::string first = live.found_quality > 0
                                ? fmt::format("Searching, correlation too weak ({:.1f})", live.found_quality)
                                : live.status;
  return vdom::fragment({result({text(first)}, with_ids, RESULT_ID),
                         result({text(fmt::format("Current {:.2f} ms", current))}, with_ids, CURRENT_ID)});
}

vdom::Node find_delay_dialog(const engine::wire::Snapshot& live, const std::function<void()>& cancel,
                             const std::function<void()>& accept) {
  return el(
      "div",
      {attr("class", "alert-background"), vdom::on("mousedown", [cancel](vdom::Event&) { cancel(); })},
      {el("div",
          modal_card_props("alert-card vertical kv-dialog", "Find delay",
                           {vdom::on("mousedown", [](vdom::Event& e) { e.stop_propagation(); })},
                           fmt::format("{} {}", RESULT_ID, CURRENT_ID)),
          {el("div", {attr("class", "alert-title")}, {text("Find delay")}), find_delay_result(live, true),
           el("div", {attr("class", "horizontal space-between")},
              {labelled_button(ButtonType::Flat, "Cancel", "Keep the current delay (Escape)", false,
                               [cancel](vdom::Event&) { cancel(); }),
               labelled_button(ButtonType::Flat, "Accept",
                               "Apply the found delay; the averages and the accumulated trace start over",
                               !live.found_delay, [accept](vdom::Event&) { accept(); })})})});
}

}  // namespace ui::main_window
