#pragma once
// The Engine card: start at login, shown while there is a configuration folder for it.
#include "src/ui/link/login_item.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/remote_cells.hpp"
#include "src/ui/main_window/right_pane/config/spl_card.hpp"

namespace ui::main_window {

struct EngineCardProps {
  ui::link::login_item::Status status = ui::link::login_item::Status::Unavailable;
  ChoiceCallback on_start_at_login;
  friend bool operator==(const EngineCardProps&, const EngineCardProps&) = default;
};

// Call on every render of the window, in the same place.
EngineCardProps use_engine_card(const DialogCells& dialog_cells, const RemoteCells& remote_cells);
vdom::Node engine_card(const EngineCardProps& p);

}  // namespace ui::main_window
