#include "src/ui/main_window/right_pane/remote/remote_card.hpp"

#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/right_pane/remote/remote_watch.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

// The pairing key may hold hyphens. A line of the address that ends or starts at one reads as a
// word hyphenated, so the address breaks only between two characters that are not hyphens: each
// hyphen stays with its neighbours in an unbreakable span.
bool joined(char before, char after) { return before == '-' || after == '-'; }

std::vector<vdom::Node> address_text(const std::string& address) {
  std::vector<vdom::Node> pieces;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= address.size(); ++i) {
    if (i < address.size() && joined(address[i - 1], address[i])) continue;
    if (i - start > 1) pieces.push_back(vdom::el("span", {cls("nobreak")}, {vdom::text(address.substr(start, i - start))}));
    else pieces.push_back(vdom::text(address.substr(start, 1)));
    start = i;
  }
  return pieces;
}

}  // namespace

RemoteCardProps use_remote_card(const RemoteCells& remote_cells) {
  return RemoteCardProps{
      .addresses = remote_cells.lan_addresses(),
      .address = remote_cells.remote_address(),
      .qr = remote_cells.remote_qr(),
      .on_address = vdom::use_callback<void(Choice)>(
          [&remote_cells](Choice c) { choose_remote_address(remote_cells, c.first); }),
  };
}

bool remote_card_shown(const RemoteCardProps& p) { return p.address && p.qr; }

vdom::Node remote_card(const RemoteCardProps& p) {
  vdom::Node address = vdom::el("div", {cls("address")}, address_text(*p.address));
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
