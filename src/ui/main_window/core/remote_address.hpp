#pragma once
// Where a phone finds the web remote: the page address the Remote card shows, and its QR code.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::main_window {

// The entry equal to `chosen`, else the first entry; none for an empty list.
std::optional<std::string> remote_address_of(const std::vector<std::string>& addresses, const std::string& chosen);

// The QR code of `text` (level M, a quiet zone of 4 modules) as one SVG document, black on
// white, each module max(1, ⌈160 ÷ modules across⌉) pixels square.
std::string qr_svg(std::string_view text);

}  // namespace ui::main_window
