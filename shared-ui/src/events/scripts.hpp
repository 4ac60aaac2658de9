#pragma once
// The page side of the window events hook: its id, the script that installs its window
// listeners and the script that takes them away again.
#include <string>
#include <string_view>

namespace shared_ui::events {

// A random version-4 UUID in its hyphenated form with every "-" made "_" (36 characters), so
// it can be part of a window property name.
std::string hook_id();

// Installs the hook's listeners; they post their messages with vexa.send until removed.
std::string listener_script(std::string_view id);
// Removes the listeners of hook `id` and ends its listener script.
std::string removal_script(std::string_view id);

// The scripts as built into the program, with the hook id unfilled.
extern const std::string_view listeners_js;
extern const std::string_view removal_js;

}  // namespace shared_ui::events
