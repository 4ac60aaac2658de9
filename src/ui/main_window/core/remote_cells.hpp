#pragma once
// The web remote's card and start at login: the page addresses, the one chosen, its QR code
// and the login item's state.
#include <optional>
#include <string>
#include <vector>

#include "src/ui/link/login_item.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

struct RemoteCells {
  vdom::Signal<std::vector<std::string>> lan_addresses;  // page addresses, pairing token included
  vdom::Signal<std::string> chosen_address;
  vdom::Memo<std::optional<std::string>> remote_address;
  vdom::Memo<std::optional<std::string>> remote_qr;  // SVG markup
  vdom::Signal<ui::link::login_item::Status> login_status;
};

}  // namespace ui::main_window
