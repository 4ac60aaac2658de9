#pragma once
// The Remote card: the web remote's page address for a phone, as text and as a QR code.
#include <optional>
#include <string>
#include <vector>

#include "src/ui/main_window/core/remote_cells.hpp"
#include "src/ui/main_window/right_pane/config/spl_card.hpp"

namespace ui::main_window {

struct RemoteCardProps {
  std::vector<std::string> addresses;  // lan_addresses
  std::optional<std::string> address;  // remote_address
  std::optional<std::string> qr;       // remote_qr
  ChoiceCallback on_address;
  friend bool operator==(const RemoteCardProps&, const RemoteCardProps&) = default;
};

// Call on every render of the window, in the same place.
RemoteCardProps use_remote_card(const RemoteCells& remote_cells);
// Whether the card shows: only while there is an address and its code.
bool remote_card_shown(const RemoteCardProps& p);
vdom::Node remote_card(const RemoteCardProps& p);

}  // namespace ui::main_window
