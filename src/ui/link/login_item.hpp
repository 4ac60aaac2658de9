#pragma once
// Starting the engine at login: the menu-bar agent ("Korvane Engine" beside this executable)
// named in an XDG autostart entry of the user's configuration folder.
#include <expected>
#include <filesystem>
#include <string>

namespace ui::link::login_item {

// NeedsApproval is never the answer here: the desktop asks for no approval.
enum class Status { Off, On, NeedsApproval, Unavailable };

// On while the autostart entry is there and not hidden; Unavailable without a configuration
// folder.
Status status();

// Writes the entry naming the agent beside `exe` (the running executable when empty), or
// removes it; the error text for the user otherwise.
std::expected<void, std::string> set(bool on, std::filesystem::path exe = {});

// The agent's path as the entry's Exec= value: quoted, with the quoting and string escapes of
// desktop entries.
std::string exec_value(const std::filesystem::path& agent);

}  // namespace ui::link::login_item
