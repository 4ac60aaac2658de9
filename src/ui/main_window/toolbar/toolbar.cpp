/*
 * Builds the toolbar's left, transport and right groups and the View menu as nodes. `flat` or
 * `plain` starts a button, the caller adds its disabled or pressed state, and `tool` attaches the
 * action and finishes it. Those states come from the values passed in for this render, while the
 * click handlers work on the cells. The handlers hold the cells by reference, so the cells must
 * outlive the nodes returned here.
 */
#include "src/ui/main_window/toolbar/toolbar.hpp"

#include <string>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/context_menu.hpp"
#include "shared-ui/src/icons.hpp"
#include "src/ui/main_window/dialogs/lifecycle.hpp"
#include "src/ui/main_window/dialogs/prompts.hpp"
#include "src/ui/main_window/toolbar/run_control.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace button = shared_ui::components::button;
namespace icons = shared_ui::icons;
using engine::settings::Settings;

using Action = std::function<void()>;

// An empty action leaves the button without a click handler, so nothing tries to call an empty
// `std::function`. The action is moved into the callback, which then owns it.
vdom::Node tool(button::default_buttonPropsBuilder b, Action action) {
  if (action) b.onclick(button::MouseCallback([action = std::move(action)](vdom::Event&) { action(); }));
  return vdom::component(button::default_button, b.build());
}

// The chain works on a temporary builder, so the result is moved out into the return value before
// that temporary ends.
button::default_buttonPropsBuilder flat(const shared_ui::Asset& icon, const char* hint) {
  return std::move(button::default_buttonProps::builder().button_type(button::ButtonType::Flat).icon(icon).hint(hint));
}

// Leaves the button type at the builder's default, where `flat` sets it.
button::default_buttonPropsBuilder plain(const shared_ui::Asset& icon, const char* hint) {
  return std::move(button::default_buttonProps::builder().icon(icon).hint(hint));
}

// A pointer to member lets one row both read the layer's flag for the tick and name the flag to
// toggle.
struct Layer {
  bool Settings::* field;
  const char* name;
};
// The order here is the order in the menu. A further layer needs a bool in `Settings` and a row
// here; `view_menu` picks it up by itself.
constexpr Layer LAYERS[] = {{&Settings::show_ir, "Impulse response"},
                            {&Settings::show_coh, "Coherence"},
                            {&Settings::show_mag, "Magnitude"},
                            {&Settings::show_phase, "Phase"},
                            {&Settings::show_rta, "Spectrum"}};

}  // namespace

vdom::Node toolbar_left(const SharedCells& shared_cells, const RenderValues& v) {
  return vdom::el(
      "div", {vdom::attr("class", "side")},
      {tool(flat(v.left_shown ? icons::CHEVRON_LEFT : icons::CHEVRON_RIGHT,
                 "Show or hide the positions pane (Q)")
                .disabled(v.spl),
            [&shared_cells] { toggle_left_pane(shared_cells); }),
       tool(flat(v.prefs.dark_mode ? icons::LIGHT_MODE : icons::DARK_MODE, "Toggle dark mode (Ctrl+V)"),
            [&shared_cells] { toggle_dark_mode(shared_cells); }),
       tool(flat(icons::VOLUME,
                 "SPL view: level in Z, A and C, LAeq, RTA and spectrogram; mic only, the measurement stops "
                 "(S)")
                .pressed(v.spl),
            [&shared_cells, spl = v.spl] { set_spl_view(shared_cells, !spl); })});
}

// The sound level view has a single button, which restarts LAeq and works only while the meter
// runs. The transfer view has four, and all but Run are disabled while nothing is running.
vdom::Node transport(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DialogCells& dialog_cells, const RenderValues& v, const LiveValues& lv) {
  const auto cls = vdom::attr("class", "kv-transport");
  if (v.spl)
    return vdom::el("div", {cls},
                    {tool(plain(icons::RESET, "Restart LAeq (C)").disabled(!lv.meter_view.running),
                          [&shared_cells] { shared_cells.engine.send(proto::command::ResetMeter{}); })});
  // Copied once so that the buttons' states, icons and hints agree within one render.
  const bool running = lv.live_view.running;
  return vdom::el(
      "div", {cls},
      {tool(plain(icons::TIMECODE, "Find delay: re-measure the mic delay against the reference (D)")
                .disabled(!running),
            [&shared_cells] { find_delay(shared_cells); }),
       tool(plain(icons::RESET,
                  lv.live_view.accumulating ? "Clear the accumulated trace (C)" : "Restart the average (C)")
                .disabled(!running),
            [&shared_cells] { shared_cells.engine.send(proto::command::ClearAccumulated{}); }),
       // Storing a capture comes with the capture prompt.
       tool(plain(icons::CAPTURE,
                  "Capture: store the current trace at this position, accumulated if accumulating (Enter)")
                .disabled(!running),
            [&shared_cells, &view_cells, &dialog_cells] {
              snap_and_capture(shared_cells, view_cells, dialog_cells);
            }),
       tool(plain(running ? icons::STOP : icons::PLAY, running ? "Stop (Space)" : "Run (Space)")
                .toggled(running),
            [&shared_cells, &view_cells, &dialog_cells] {
              // Reads the live state again at the click, so a button drawn as Run still stops a
              // run that has begun since.
              run_or_stop(shared_cells, view_cells, dialog_cells);
            })});
}

vdom::Node toolbar_right(const SharedCells& shared_cells, const DesignCells& design_cells,
                         const RenderValues& v, const LiveValues& lv) {
  // The flag itself is left untouched by the sound level view; the button just does not look
  // pressed there.
  const bool predicted = design_cells.predicted();
  return vdom::el("div", {vdom::attr("class", "side right")},
                  {// Predicted draws through the strips, which come with the design tabs.
                   tool(flat(icons::PREDICTED,
                             "Predicted: draw this position through the strips; the sum of every source, or "
                             "on the EQ tab the "
                             "tuned source alone (X)")
                            .pressed(predicted && !v.spl)
                            .disabled(lv.live_view.running || v.spl),
                        nullptr),
                   tool(flat(v.prefs.right_pane ? icons::CHEVRON_RIGHT : icons::CHEVRON_LEFT,
                             "Show or hide the config pane (E)"),
                        [&shared_cells] { toggle_right_pane(shared_cells); })});
}

// Rebuilds the items on each call, so the ticks follow the settings in `v.prefs`. With only
// `show_mag` set, Magnitude gets the tick and the other four labels start with spaces instead.
vdom::Node view_menu(const SharedCells& shared_cells, const PaneCells& pane_cells, const RenderValues& v) {
  namespace menu = shared_ui::components::context_menu;
  std::vector<vdom::Node> items;
  for (const auto& layer : LAYERS) {
    // `.*` binds more loosely than `.`, so this reads the member of `v.prefs` that `layer.field`
    // points to.
    const std::string label = (v.prefs.*layer.field ? "\u2713 " : "    ") + std::string(layer.name);
    items.push_back(vdom::component(
        menu::context_menu_item,
        menu::context_menu_itemProps{
            label, vdom::Callback<void(vdom::Event&)>([&shared_cells, field = layer.field](vdom::Event&) {
              toggle_plot_layer(shared_cells, field);
            })}));
  }
  // The items go in as one fragment, and the cell `view_menu_at` is handed over for the menu's
  // place.
  return vdom::component(menu::context_menu,
                         menu::context_menuProps{pane_cells.view_menu_at, vdom::fragment(std::move(items)), {}});
}

}  // namespace ui::main_window
