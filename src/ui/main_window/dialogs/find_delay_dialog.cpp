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
// What a screen reader reads as the dialog's description: the result lines as sentences, not
// shown. One search is shown at a time, so the id is the page's only one.
constexpr const char* DESCRIPTION_ID = "kv-find-delay-description";

// The result lines: line 1 as the text before its bold part, the bold part (empty without a found
// delay) and the text after it; then line 2.
struct ResultLines {
  std::string lead;
  std::string bold;
  std::string tail;
  std::string second;
};

ResultLines result_lines(const engine::wire::Snapshot& live) {
  const float current = engine::wire::samples_to_ms(live.delay_samples, live.sample_rate);
  if (live.found_delay) {
    const float found =
        engine::wire::samples_to_ms(*live.found_delay, live.sample_rate ? live.sample_rate : DEFAULT_RATE);
    return {"Found ", fmt::format("{:.2f} ms", found), fmt::format(" (quality {:.0f})", live.found_quality),
            fmt::format("Current {:.2f} ms, change {:+.2f} ms", current, found - current)};
  }
  return {live.found_quality > 0 ? fmt::format("Searching, correlation too weak ({:.1f})", live.found_quality)
                                 : live.status,
          {}, {}, fmt::format("Current {:.2f} ms", current)};
}

// A line read as a sentence of its own: read on without its full stop, the next line would
// sound like part of it.
std::string sentence(std::string line) {
  if (!line.empty() && !line.ends_with('.') && !line.ends_with('!') && !line.ends_with('?') &&
      !line.ends_with("\u2026"))
    line += '.';
  return line;
}

// The lines as screen readers read them, each a sentence: "Found 5.00 ms (quality 151). Current
// 2.00 ms, change +3.00 ms."
std::string description(const engine::wire::Snapshot& live) {
  const ResultLines lines = result_lines(live);
  return sentence(lines.lead + lines.bold + lines.tail) + " " + sentence(lines.second);
}

vdom::Node result(std::vector<vdom::Node> content) {
  return el("div", {attr("class", "result")}, std::move(content));
}

}  // namespace

vdom::Node find_delay_result(const engine::wire::Snapshot& live) {
  ResultLines lines = result_lines(live);
  std::vector<vdom::Node> first{text(std::move(lines.lead))};
  if (!lines.bold.empty()) {
    first.push_back(el("b", {}, {text(std::move(lines.bold))}));
    first.push_back(text(std::move(lines.tail)));
  }
  return vdom::fragment({result(std::move(first)), result({text(std::move(lines.second))})});
}

vdom::Node find_delay_dialog(const engine::wire::Snapshot& live, const std::function<void()>& cancel,
                             const std::function<void()>& accept) {
  return el(
      "div",
      {attr("class", "alert-background"), vdom::on("mousedown", [cancel](vdom::Event&) { cancel(); })},
      {el("div",
          modal_card_props("alert-card vertical kv-dialog", "Find delay",
                           {vdom::on("mousedown", [](vdom::Event& e) { e.stop_propagation(); })},
                           DESCRIPTION_ID),
          {el("div", {attr("class", "alert-title")}, {text("Find delay")}), find_delay_result(live),
           el("div", {attr("id", DESCRIPTION_ID), attr("hidden", true)}, {text(description(live))}),
           el("div", {attr("class", "horizontal space-between")},
              {labelled_button(ButtonType::Flat, "Cancel", "Keep the current delay (Escape)", false,
                               [cancel](vdom::Event&) { cancel(); }),
               labelled_button(ButtonType::Flat, "Accept",
                               "Apply the found delay; the averages and the accumulated trace start over",
                               !live.found_delay, [accept](vdom::Event&) { accept(); })})})});
}

}  // namespace ui::main_window
