/*
 * Draws the main window and ties its cells to events, effects and background tasks. On each render
 * main_window gets the cells from use_main_window_cells, which makes them the first time and
 * registers the same hooks in the same order afterwards. It then reads them into plain values and
 * hands both to the functions that draw the areas. Input goes the other way: menu, key and drag
 * handlers act on the cells, and a changed cell that the render has read leads to a new render.
 * Hooks are matched by their order of call, so a new one must not sit behind a condition.
 */
#include "src/ui/main_window/window/main_window.hpp"

#include "shared-ui/src/components/dropdown.hpp"
#include "shared-ui/src/components/tooltip.hpp"
#include "shared-ui/src/events/window_events.hpp"
#include "shell/desktop_context.hpp"
#include "shell/event_handlers.hpp"
#include "src/ui/link/lifecycle.hpp"
#include "src/ui/main_window/card_kit/modal_card.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design/trace_selection.hpp"
#include "src/ui/main_window/design/zone_air_effect.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/lifecycle.hpp"
#include "src/ui/main_window/dialogs/message_dialog.hpp"
#include "src/ui/main_window/dialogs/notices.hpp"
#include "src/ui/main_window/window/pane_resize.hpp"
#include "src/ui/main_window/dialogs/prompt_slot.hpp"
#include "src/ui/main_window/dialogs/project_flows.hpp"
#include "src/ui/main_window/dialogs/prompts.hpp"
#include "src/ui/main_window/dialogs/startup_file.hpp"
#include "src/ui/main_window/dialogs/update_check.hpp"
#include "src/ui/main_window/left_pane/item_menu.hpp"
#include "src/ui/main_window/plot/live_values.hpp"
#include "src/ui/main_window/window/panes.hpp"
#include "src/ui/main_window/plot/plot_area.hpp"
#include "src/ui/main_window/design/project_values.hpp"
#include "src/ui/main_window/status_bar/status_bar.hpp"
#include "src/ui/main_window/toolbar/toolbar.hpp"
#include "src/ui/main_window/core/render_values.hpp"
#include "src/ui/main_window/right_pane/config/device_choices.hpp"
#include "src/ui/main_window/window/app_menu.hpp"
#include "src/ui/main_window/dialogs/find_delay_dialog.hpp"
#include "src/ui/main_window/plot/frames_loop.hpp"
#include "src/ui/main_window/window/focus_keeper.hpp"
#include "src/ui/main_window/window/keys.hpp"
#include "src/ui/main_window/window/overlays.hpp"
#include "src/ui/main_window/right_pane/remote/remote_watch.hpp"
#include "src/ui/main_window/toolbar/run_control.hpp"
#include "src/ui/main_window/right_pane/config/start_at_login.hpp"
#include "src/ui/main_window/startup/reveal.hpp"
#include "vdom/document.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

// Runs `once` on the first render only.
template <class F>
void use_once(F&& once) {
  // The stored bool has no meaning of its own: a hook must keep some value, and its presence is
  // what stops a second run. The callable runs within this call, so capturing it by reference is
  // enough.
  vdom::use_hook<bool>([&] {
    std::forward<F>(once)();
    return true;
  });
}

// The cells, with the hooks that keep them in step, in their fixed order. They live in their
// hook for the window's life, so handlers capture them by reference instead of copying every
// handle on each render.
const Cells& use_main_window_cells() {
  ui::link::Engine engine = ui::link::use_engine();
  auto window = vexa_desktop::desktop_context::use_window();
  Cells& cells = vdom::use_hook<Cells>([&] {
    // Comes before Settings::load, so that the preferences are read once the remains of
    // interrupted writes have been dealt with.
    remove_interrupted_writes();
    Cells fresh = fresh_cells(engine, engine::settings::Settings::load(), window, vdom::document());
    // A release key from the context replaces the built-in one while the cells are still being
    // made, so the effects below find the replacement in place.
    if (const auto* key = vdom::find_context<ReleaseKey>()) fresh.dialogs.release_key = key->base64;
    return fresh;
  });
  vdom::provide_context(cells.shared.prefs);
  vdom::provide_context(cells.shared.tooltip);
  vdom::provide_context(cells.shared.open_dropdown);
  vdom::use_effect([&cells] { vdom::spawn(reveal_window_when_styled(cells.shared.window)); });
  vdom::use_effect([&cells] { apply_body_classes(cells.shared); });
  vdom::use_effect([&cells] { reset_on_run(cells.shared, cells.view, cells.design); });
  use_once([&] { (void)plot_sender(cells.shared, cells.view)({}); });  // starts the plot page script
  vdom::use_effect([&cells] { update_window_title(cells.shared); });
  vdom::use_effect([&cells] { save_folded(cells.shared, cells.panes); });
  vdom::use_effect([&cells] { keep_selected_trace_id(cells.shared, cells.design); });
  vdom::use_effect([&cells] { keep_selected_trace(cells.shared, cells.design); });
  vdom::use_effect([&cells] { zone_air(cells.shared, cells.design); });
  vdom::use_effect([&cells] { alignment_effect(cells.shared, cells.view, cells.tools, cells.panes); });
  vdom::use_effect([&cells] { watch_pending(cells.shared, cells.dialogs); });
  vdom::use_effect([&cells] { discard_replaced_capture(cells.shared, cells.design, cells.dialogs); });
  vdom::use_effect([&cells] { show_engine_notice(cells.shared, cells.design, cells.dialogs); });
  vdom::use_effect([&cells] { startup_update_check(cells.dialogs); });
  vdom::use_effect([&cells] {
    reset_on_project_change(cells.shared, cells.view, cells.design, cells.tools, cells.dialogs);
  });
  // Taken once and stored ahead of the effect that opens it, so that effect finds the path in its
  // cell. Files opened while the program runs come through the window event handler below instead.
  use_once([&] { *cells.dialogs.startup_file = take_startup_file(); });
  vdom::use_effect([&cells] { open_startup_file(cells.shared, cells.dialogs); });
  vexa_desktop::event_handlers::use_window_event_handler(
      [&cells](const vexa_desktop::LoopEvent& e) { on_open_file(cells.shared, cells.dialogs, e); });
  use_once(
      [&] { cells.shared.window->close_handler = [cells] { return quit(cells.shared, cells.dialogs); }; });
  vdom::use_effect([&cells] { vdom::spawn(watch_remote(cells.remote)); });
  vdom::use_effect([] { vdom::spawn(keep_preferences_saved()); });
  vdom::use_effect([&cells] { vdom::spawn(poll_login_item(cells.remote)); });
  vdom::use_effect([&cells] { check_engine_build(cells.shared, cells.dialogs); });
  vexa_desktop::event_handlers::use_menu_event_handler(
      [&cells](const std::string& id) { handle_menu(cells.shared, cells.dialogs, cells.panes, id); });
  vdom::use_effect([&cells] {
    vdom::spawn(frames_loop(cells.shared, cells.view, cells.design, cells.panes,
                            plot_sender(cells.shared, cells.view)));
  });
  use_once([] {
    // Without a document there is no page to run scripts in, and all three are skipped.
    if (auto doc = vdom::document()) {
      doc->eval(std::string(STEPPER_BLUR_SCRIPT));
      // The focus trail runs from the start, so that the first card to open knows its opener.
      doc->eval(std::string(modal_focus_js));
      // Comes last, once the cards' focus trail is running, since this script keeps the focus
      // outside the cards.
      doc->eval(std::string(focus_keeper_js));
    }
  });
  // Keys and pane drags have separate listeners on the page's messages, so a message has to be
  // sorted out by its handler: handle_key drops what is not a keydown once dialog_keys has
  // declined it.
  shared_ui::events::use_window_events([&cells](const nlohmann::json& m) {
    handle_key(cells.shared, cells.view, cells.design, cells.tools, cells.dialogs, cells.panes, m);
  });
  shared_ui::events::use_window_events(
      [&cells](const nlohmann::json& m) { follow_pane_drag(cells.shared, cells.panes, m); });
  return cells;
}

// The dialog's buttons, made on every render so that their hooks keep their places.
MessageDialogProps use_dialog_buttons(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  // Info fills the dialog field until dialog_slot puts the open dialog in its place. The primary
  // button goes through dialog_primary_action, which also gets the shared cells; the other two
  // pass their answer straight to answer_dialog.
  return MessageDialogProps{
      dialog::Info{}, vdom::use_callback<void()>([&shared_cells, &dialog_cells] {
        dialog_primary_action(shared_cells, dialog_cells);
      }),
      vdom::use_callback<void()>([&dialog_cells] { answer_dialog(dialog_cells, Answer::Alternate); }),
      vdom::use_callback<void()>([&dialog_cells] { answer_dialog(dialog_cells, Answer::Cancel); })};
}

// Takes the props by value, since it writes the open dialog into them and then moves them into the
// component. Calling dialog() instead of peek subscribes the render, so opening or closing a
// dialog redraws the window.
vdom::Node dialog_slot(const DialogCells& dialog_cells, MessageDialogProps props) {
  const auto& open = dialog_cells.dialog();
  if (!open) return vdom::placeholder();
  props.dialog = *open;
  return vdom::component(message_dialog, std::move(props));
}

}  // namespace

vdom::Node main_window() {
  // Handlers below may capture this reference by reference: it refers to the Cells in the hook,
  // which outlive this call.
  const Cells& cells = use_main_window_cells();
  MessageDialogProps dialog_props = use_dialog_buttons(cells.shared, cells.dialogs);
  const PromptCallbacks prompt_callbacks =
      use_prompt_callbacks(cells.shared, cells.view, cells.design, cells.tools, cells.dialogs);
  auto on_plot_menu =
      vdom::use_callback<void(vdom::Event&)>([&cells](vdom::Event& e) { open_view_menu(cells.panes, e); });
  RenderValues v = render_values(cells.shared.engine.settings.get(&engine::settings::EngineSettings::view),
                                 cells.shared.engine.link(), cells.shared.prefs.read(), cells.panes.resizing());
  // Completes v in a second step from the engine's device lists, so it must run before v is handed
  // to the panes and the toolbar.
  add_device_choices(v, cells.shared.engine.settings.read(), cells.shared.engine.inputs(), cells.shared.engine.outputs());
  const LiveValues lv = live_values(cells.shared, cells.view, cells.design);
  const ProjectValues pv = project_values(cells.shared, cells.design, cells.tools, cells.panes);
  use_overlay_cover(cells.shared, cells.dialogs, cells.panes);
  // Settled once for the whole render, so that the layers below compare with the same answer and
  // agree on which of them lies on top.
  const Overlay top = top_overlay(cells.shared, cells.dialogs);
  using vdom::el;
  using vdom::placeholder;
  vdom::Node delay_search = placeholder();
  // The dialog gets the same two functions that Escape and Enter call in handle_key, so both ways
  // of ending a search act alike.
  if (cells.shared.finding())
    delay_search = find_delay_dialog(
        lv.live_view, [&cells] { cancel_find(cells.shared); }, [&cells] { accept_find(cells.shared); });
  const auto cls = [](const char* c) { return vdom::attr("class", c); };
  // The flags for overlay_layer follow from top: with Dialog on top the delay search and the
  // prompt both get true, with Finding both get false, and with another value the search gets true
  // and the prompt false. The main area is inert while an overlay is open, which takes its
  // controls out of reach of mouse and keyboard. A hidden splitter becomes a placeholder, so the
  // children after it keep their positions. v.spl picks the status bar, fed with meter values in
  // one view and live transfer values in the other.
  return el("div", {vdom::attr("class", v.root_class)},
            {
                vdom::component(shared_ui::components::tooltip::global_tooltip),
                vdom::component(shared_ui::components::dropdown::global_dropdown),
                left_pane(cells, v, pv),
                item_menu(cells.shared, cells.dialogs, cells.panes),
                overlay_layer(delay_search, top != Overlay::Finding),
                overlay_layer(prompt_slot(cells.shared, cells.design, cells.dialogs, prompt_callbacks),
                              top == Overlay::Dialog),
                dialog_slot(cells.dialogs, std::move(dialog_props)),
                v.left_shown ? left_splitter(cells.panes) : placeholder(),
                el("div", {cls("kv-main"), vdom::attr("inert", overlay_open(cells.shared, cells.dialogs))},
                   {
                       el("div", {cls("kv-toolbar")},
                          {
                              toolbar_left(cells.shared, v),
                              transport(cells.shared, cells.view, cells.dialogs, v, lv),
                              toolbar_right(cells.shared, cells.design, v, lv),
                          }),
                       view_menu(cells.shared, cells.panes, v),
                       plot_area(cells.shared, cells.view, cells.design, cells.tools, cells.panes, lv, pv,
                                 on_plot_menu),
                       v.spl ? spl_status(lv.meter_view)
                             : transfer_status(lv.live_view, cells.shared.note(),
                                               cells.shared.engine.settings.read()),
                   }),
                right_pane(cells.shared, cells.view, cells.design, cells.tools, cells.dialogs, cells.panes,
                           cells.remote, v, pv),
            });
}

}  // namespace ui::main_window
