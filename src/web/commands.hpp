#pragma once
// What the pump makes of a browser's text frame: a heartbeat, a refused text, or a command
// with the rate path it takes.
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/engine/settings/engine_settings.hpp"

namespace web {

inline constexpr std::size_t LONGEST_COMMAND = 1u << 20;  // 1 MiB; Import texts may be longer

// The last settings record any browser sent, shared by all browsers.
struct LastSettings {
  std::mutex lock;
  std::optional<engine::settings::EngineSettings> record;
};

enum class Text { several_lines, empty, too_long, heartbeat, not_a_command, command };

// The checks in their order: a line feed, emptiness, the size limit, "pong", a capital letter.
Text check_text(std::string_view text);

// The leading ASCII letters, digits and underscores: a command's variant name.
std::string_view head(std::string_view text);

enum class Path { browser, start, import, shared, refused };

// The rate path of a command text. A readable SetSettings replaces the last settings record
// and takes the start path when it is the first or touches the view, the input, the cycles or
// the meter input.
Path classify(std::string_view text, LastSettings& last);

// Commands that make the engine read or write files or capture: besides their path, they draw
// on a small bucket of the browser's own.
bool heavy(std::string_view text);

// Per-browser tokens of a command: one per started 4096 bytes.
double cost(std::string_view text);

// "<text> isn't passed on", quoting at most 40 characters.
std::string not_passed_on(std::string_view text);

// The page's three numbers after "pong" (slowest pass, passes, slowest parse), read from its
// first 64 characters; none unless exactly three pieces read as numbers.
std::optional<std::array<double, 3>> heartbeat_numbers(std::string_view text);

}  // namespace web
