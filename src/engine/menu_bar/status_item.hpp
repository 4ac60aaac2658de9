#pragma once
// The agent's status item: an indicator in the desktop's panel (StatusNotifierItem over the
// session bus) showing the engine glyph, with the status menu.
#include <gtk/gtk.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

namespace engine::menu_bar {

// The glyph: 36 × 36 pixels, 8-bit RGBA PNG, black on transparent so the panel can tint it.
extern const std::span<const unsigned char> STATUS_ICON_PNG;
inline constexpr const char* STATUS_ICON_NAME = "korvane-engine";

// Writes the glyph as "<STATUS_ICON_NAME>.png" into a folder of its own below the user's
// runtime folder (the panel reads it from there by name); the folder, or none when it could
// not be written.
std::optional<std::filesystem::path> write_status_icon();

// Shows the indicator with `menu` for the life of the process.
void show_status_item(GtkMenu* menu);

}  // namespace engine::menu_bar
