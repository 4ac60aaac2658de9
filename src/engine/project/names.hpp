#pragma once
// What a project name is, how any text becomes one, and how names compare. Names are
// counted in characters and compared without regard to letter case.
#include <expected>
#include <string>
#include <string_view>

namespace engine::project {

// The trimmed name, or the text the user reads: up to 64 characters, no dot at either end,
// none of / \ : * ? " < > | nor a control character, and not a device name Windows keeps.
std::expected<std::string, std::string> project_name(std::string_view text);

// Any text made into a project name; "Imported" when nothing usable is left.
std::string valid_name(std::string_view text);

// Whether two texts name the same project: trimmed, in Unicode lower case, equal.
bool same_project(std::string_view a, std::string_view b);

// Whether saving under `new_name` would replace another stored project than the open one.
bool overwrites(std::string_view new_name, std::string_view open_name, bool stored_exists);

// `base` cut to leave room for " <i>" within 64 characters, trailing white space removed,
// then a blank and `i`: "Take 1" and 2 give "Take 1 2".
std::string numbered_name(std::string_view base, unsigned long i);

// The text in Unicode lower case (full mapping); invalid UTF-8 reads as U+FFFD.
std::string lower(std::string_view text);

// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace engine::project
