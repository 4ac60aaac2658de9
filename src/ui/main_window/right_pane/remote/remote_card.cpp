#include "src/ui/main_window/right_pane/remote/remote_card.hpp"

#include <string_view>

#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/right_pane/remote/remote_watch.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

// The address may break only after a "/", "#" or "=" (never inside "//"): anywhere else it
// would cut a number or the pairing key, or read as a word hyphenated at one of the key's
// hyphens. Each piece between those places is unbreakable and a <wbr> follows it, so what is
// read out and copied is the address itself.
bool breaks_after(std::string_view address, std::size_t i) {
  const char c = address[i];
  if (c != '/' && c != '#' && c != '=') return false;
  return i + 1 < address.size() && !(c == '/' && address[i + 1] == '/');
}

// The address as the drop-down shows it, on its button and in its open list, as plain text: a
// zero-width space after each place it may break, and a word joiner after each hyphen, where a
// line could otherwise end. The drop-down leaves both marks out of what screen readers read.
std::string address_label(std::string_view address) {
  constexpr std::string_view BREAK = "\u200B", JOIN = "\u2060";
  std::string shown;
  for (std::size_t i = 0; i < address.size(); ++i) {
    shown += address[i];
    if (address[i] == '-') shown += JOIN;
    if (breaks_after(address, i)) shown += BREAK;
  }
  return shown;
}

std::vector<vdom::Node> address_text(const std::string& address) {
  std::vector<vdom::Node> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const bool last = i + 1 == address.size();
    if (!last && !breaks_after(address, i)) continue;
    pieces.push_back(vdom::el("span", {cls("nobreak")}, {vdom::text(address.substr(start, i + 1 - start))}));
    if (!last) pieces.push_back(vdom::el("wbr"));
    start = i + 1;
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
    for (const auto& a : p.addresses) options.emplace_back(a, address_label(a));
    address = dropdown(std::move(options), *p.address, p.on_address);
  }
  return card("kv-card", "Remote",
              {card_row("Address", std::move(address)),
               vdom::el("div", {cls("row")},
                        {vdom::el("div", {}), vdom::el("div", {cls("qr"), vdom::inner_html(*p.qr)})}),
               vdom::el("div", {cls("warn")}, {vdom::text("Anyone on this network can control Korvane")})});
}

}  // namespace ui::main_window
