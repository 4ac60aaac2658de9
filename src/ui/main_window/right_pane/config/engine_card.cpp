/*
 * Shows start at login as an Off/On list, whose displayed value comes from the login status and
 * whose choice starts a task to change it.
 */
#include "src/ui/main_window/right_pane/config/engine_card.hpp"

#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/right_pane/config/start_at_login.hpp"
#include "vdom/executor.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

EngineCardProps use_engine_card(const DialogCells& dialog_cells, const RemoteCells& remote_cells) {
  return EngineCardProps{
      .status = remote_cells.login_status(),
      .on_start_at_login = vdom::use_callback<void(Choice)>([&dialog_cells, &remote_cells](Choice c) {
        // Spawned so that the handler need not wait for the change to finish. Both cell sets are
        // captured by reference and must outlive the callback.
        vdom::spawn(set_start_at_login(dialog_cells, remote_cells, c.first == "on"));
      }),
  };
}

vdom::Node engine_card(const EngineCardProps& p) {
  // The desktop asks for no approval: the entry is there or it is not.
  const std::vector<Choice> options = {{"off", "Off"}, {"on", "On"}};
  // Every status other than On, Unavailable included, shows as Off.
  const bool on = p.status == ui::link::login_item::Status::On;
  return card("kv-card live", "Engine",
              {card_row("Start at Login", dropdown(options, on ? "on" : "off", p.on_start_at_login))});
}

}  // namespace ui::main_window
