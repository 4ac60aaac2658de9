/*
 * Renders a one-line input and keeps its text in step with the owner's value through small page
 * scripts. Each render copies the props into signals; a changed value runs an effect whose script
 * decides whether to write now, later or not at all. Keystrokes go out through `oninput`, and
 * Enter raises a flag that lets the next outside value in at once. The scripts find the element by
 * its id and share its `typed`, `pending` and `waiting` data attributes, so those names must agree
 * between them.
 */
#include "shared-ui/src/components/text_input.hpp"

#include <functional>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "shared-ui/src/components/field_label.hpp"
#include "shared-ui/src/components/page_script.hpp"
#include "shell/script_literal.hpp"
#include "vdom/document.hpp"
#include "vdom/event.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace shared_ui::components::text_input {

std::atomic<std::uint64_t> text_input_counter{0};

namespace {

using vexa_desktop::script_string;

constexpr const char* probe_script = "return CSS.supports('-webkit-text-security', 'disc');";

const char* flag(bool b) { return b ? "true" : "false"; }

// Only a JSON `true` counts as support: an unmasked field, an absent document, and a failed or
// different answer all give false, which leaves a masked field of type "password".
vdom::Task<bool> probe(bool masked) {
  if (!masked) co_return false;
  auto doc = vdom::document();
  if (!doc) co_return false;
  auto answer = co_await doc->eval(probe_script)->join();
  co_return answer&&* answer == nlohmann::json(true);
}

}  // namespace

// Run once per mounted element, because each run adds another listener. Before the first keystroke
// there is no stamp, and `outside_value_script` reads that as 0, long quiet.
std::string typing_time_script(const std::string& id) {
  return fmt::format(
      "{{ const el = document.getElementById({}); if (el) el.addEventListener('input', () => {{ "
      "el.dataset.typed = "
      "Date.now(); }}); }}",
      script_string(id));
}

// A hidden page delays the focus until its next visibility change, and `once` keeps later changes
// from selecting the text again.
std::string focus_script(const std::string& id) {
  return fmt::format(
      "{{ const el = document.getElementById({}); const go = () => {{ if (el) {{ el.focus(); el.select(); }} "
      "}}; "
      "if (document.visibilityState === 'visible') go(); else document.addEventListener('visibilitychange', "
      "go, "
      "{{ once: true }}); }}",
      script_string(id));
}

// Dropping `pending` makes a timer still waiting in `outside_value_script` stop without writing
// over the value set here.
std::string focus_out_script(const std::string& id, const std::string& value, bool scroll_end) {
  return fmt::format(
      "{{ const el = document.getElementById({}); if (el) {{ delete el.dataset.pending; el.value = {}; if "
      "({}) "
      "el.scrollLeft = el.scrollWidth; }} }}",
      script_string(id), script_string(value), flag(scroll_end));
}

// Unfocused or just committed, the value goes in at once; focused with sync, it waits in
// `pending`; focused without sync, nothing is written. The timer looks every 400 ms for more than
// 1500 ms without typing: a key at 0 and a value at 200 give looks at 600, 1000, 1400 and 1800,
// and the last one writes. A newer value replaces `pending`, while `waiting` keeps a second timer
// from starting.
std::string outside_value_script(const std::string& id, bool scroll_end, bool committed,
                                 const std::string& value, bool sync_while_focused) {
  return fmt::format(
      "{{ const el = document.getElementById({}); if (el) {{ const put = (v) => {{ if (el.value !== v) "
      "el.value = "
      "v; if ({} && el !== document.activeElement) el.scrollLeft = el.scrollWidth; }}; const quiet = () => "
      "Date.now() - (+el.dataset.typed || 0) > 1500; if ({} || el !== document.activeElement) {{ delete "
      "el.dataset.pending; put({}); }} else if ({}) {{ el.dataset.pending = {}; const tick = () => {{ if "
      "(el.dataset.pending === undefined) {{ delete el.dataset.waiting; return; }} if (el !== "
      "document.activeElement || quiet()) {{ const v = el.dataset.pending; delete el.dataset.pending; delete "
      "el.dataset.waiting; put(v); return; }} setTimeout(tick, 400); }}; if (!el.dataset.waiting) {{ "
      "el.dataset.waiting = '1'; setTimeout(tick, 400); }} }} }} }}",
      script_string(id), flag(scroll_end), flag(committed), script_string(value), flag(sync_while_focused),
      script_string(value));
}

vdom::Node text_input(const text_inputProps& p) {
  const std::string& id = vdom::use_hook<std::string>(
      [] { return "text-input-" + std::to_string(text_input_counter.fetch_add(1)); });
  auto masked = vdom::use_signal(p.masked);
  if (masked.peek() != p.masked) masked.set(p.masked);
  auto supported = vdom::use_resource<bool, bool>([masked] { return masked(); }, probe);
  auto committed = vdom::use_signal(false);
  auto value = vdom::use_signal(p.value);
  if (value.peek() != p.value) value.set(p.value);
  // Replaced on every render so the effect puts values with this render's flags.
  using Put = std::function<void()>;
  auto& put_outside = vdom::use_hook<std::shared_ptr<Put>>([] { return std::make_shared<Put>(); });
  *put_outside = [id, committed, value, sync = p.sync_while_focused, scroll_end = p.scroll_end] {
    // Peeked, so that pressing Enter does not itself run the effect; reading `value()` below is
    // what ties it to new values. Clearing the flag makes one Enter good for one immediate write.
    const bool taken = committed.peek();
    committed.set(false);
    run_script(outside_value_script(id, scroll_end, taken, value(), sync));
  };
  vdom::use_effect([put = put_outside] { (*put)(); });

  // Until the probe has answered, a masked field counts as unsupported and is rendered as
  // "password".
  const bool text_security = p.masked && supported.read().value_or(false);
  auto masked_attr = [&](const char* v) { return p.masked ? std::optional<std::string>(v) : std::nullopt; };
  return vdom::el(
      "input",
      {vdom::attr("id", id), vdom::attr("type", p.masked && !text_security ? "password" : "text"),
       vdom::attr("class", text_security ? p.class_ + " masked" : p.class_),
       vdom::attr("autocomplete", "off"),
       vdom::attr("inputmode", p.decimal ? std::optional<std::string>("decimal") : std::nullopt),
       vdom::attr("autocorrect", masked_attr("off")), vdom::attr("autocapitalize", masked_attr("off")),
       vdom::attr("spellcheck", masked_attr("false")), vdom::attr("style", p.style),
       vdom::attr("placeholder", p.placeholder), vdom::attr("aria-label", field_label()),
       vdom::attr("initial_value", p.value),
       vdom::on("mounted",
                [id, autofocus = p.autofocus](vdom::Event&) {
                  run_script(typing_time_script(id));
                  if (autofocus) run_script(focus_script(id));
                }),
       vdom::on("focusout", [id, v = p.value, scroll_end = p.scroll_end](
                                vdom::Event&) { run_script(focus_out_script(id, v, scroll_end)); }),
       vdom::on("input",
                [committed, cb = p.oninput](vdom::Event& e) {
                  // Typing after Enter withdraws the permission; otherwise the owner's answer to
                  // this keystroke would be written into the focused field at once.
                  committed.set(false);
                  cb(e.form().value);
                }),
       vdom::on("keydown", [committed, onenter = p.onenter, onescape = p.onescape](vdom::Event& e) {
         auto key = e.keyboard();
         // During composition Enter and Escape belong to the input method, so neither callback
         // runs.
         if (key.isComposing) return;
         if (key.key == "Enter") {
           // Raised before the callback, so that a value the owner changes in `onenter` finds it
           // set.
           committed.set(true);
           onenter();
         } else if (key.key == "Escape") {
           onescape();
         }
       })});
}

}  // namespace shared_ui::components::text_input
