/*
 * Shows the address for remote control and its QR code. use_remote_card reads the cells into
 * props, remote_card_shown tests them and remote_card draws them; that test must hold first,
 * because drawing dereferences both optionals unchecked.
 */
#include "src/ui/main_window/panels/remote_card.hpp"

#include "src/ui/main_window/design/card.hpp"
#include "src/ui/main_window/design/card_controls.hpp"
#include "src/ui/main_window/panels/remote_watch.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {
vdom::Prop cls(std::string c) { return vdom::attr("class", std::move(c)); }
}  // namespace

RemoteCardProps use_remote_card(const Cells& cells) {
  // The callback keeps a reference to `cells`, which must therefore outlive it.
  return RemoteCardProps{
      .addresses = cells.lan_addresses(),
      .address = cells.remote_address(),
      .qr = cells.remote_qr(),
      .on_address = vdom::use_callback<void(Choice)>([&cells](Choice c) { choose_remote_address(cells, c.first); }),
  };
}

bool remote_card_shown(const RemoteCardProps& p) { return p.address && p.qr; }

vdom::Node remote_card(const RemoteCardProps& p) {
  vdom::Node address = vdom::el("div", {cls("address")}, {vdom::text(*p.address)});
  // A single address leaves nothing to choose and stays plain text; from two on, a dropdown
  // replaces it.
  if (p.addresses.size() >= 2) {
    std::vector<Choice> options;
    for (const auto& a : p.addresses) options.emplace_back(a, a);
    address = dropdown(std::move(options), *p.address, p.on_address);
  }
  return card("kv-card", "Remote",
              {card_row("Address", std::move(address)),
               vdom::el("div", {cls("row")}, {vdom::el("div", {}), vdom::el("div", {cls("qr"), vdom::inner_html(*p.qr)})}),
               vdom::el("div", {cls("warn")}, {vdom::text("Anyone on this network can control Korvane")})});
}

}  // namespace ui::main_window
