#pragma once
// The access guard in front of every request: the Host must name this machine on the local
// network, and a cross-site request's Origin must match the Host.
#include <optional>
#include <string_view>

namespace web {

// Only visible ASCII (0x20 to 0x7E) and tabs.
bool visible_ascii(std::string_view text);

// Whether a Host value names this machine on the local network: an address literal, a name
// without a dot, or a name under .local, .lan, .home, .home.arpa or .internal (port,
// brackets, letter case and trailing dots aside).
bool host_accepted(std::string_view host);

// Whether a request with these Host and Origin headers passes: a Host of other than visible
// ASCII is not checked, but then an Origin is refused; an Origin's text after "://" must equal
// the raw Host, letter case aside.
bool guard_passes(std::optional<std::string_view> host, std::optional<std::string_view> origin);

}  // namespace web
