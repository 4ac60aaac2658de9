#pragma once
// Sending strips to a Wing console and the routes each strip remembers: the parts a send
// includes, recording and forgetting a route, one send and the send of every route.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/design/parts.hpp"
#include "src/engine/design/route.hpp"
#include "src/engine/design/source.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/engine/wing/command.hpp"
#include "vdom/reactive.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// Writes the parts a console send includes to the preferences and saves them.
void set_wing_parts(const vdom::Store<engine::settings::Settings>& prefs, engine::design::Parts parts);

// Keeps the console's address and the target for the next send, and saves the preferences.
void remember_console(const vdom::Store<engine::settings::Settings>& prefs, std::string ip, std::string target);

// `strip` with the zone of `position` (empty: none) folded in, as console commands for
// `target`; the command's error text otherwise.
std::expected<engine::wing::Command, std::string> wing_command(const engine::design::Source& strip,
                                                               std::string_view position,
                                                               engine::design::Parts parts,
                                                               std::string_view target);

// Records a send on the strip named `source` (appended when there is none): the route
// replaces every earlier route to the same target and goes last.
void record_route(engine::design::Design& design, std::string_view source, engine::design::Route route);

// Removes the route at `index`; false, and nothing changed, past the list.
bool forget_route(engine::design::Source& strip, std::uint64_t index);

// "Wing {target}: {answer}{notes}", or "Wing send failed: {error}".
std::string wing_note(std::string_view target, const std::expected<std::string, std::string>& answer,
                      const std::vector<std::string>& notes);

// Sends `command` to the console at `ip` on the blocking pool; the note to show.
vdom::Task<std::string> send_to_wing(std::string ip, std::string target, engine::wing::Command command);

// Sends every route of every strip, as the strips are now, to the console at `ip`, one after
// the other on the blocking pool: "Wing " and each route's "{target}: {answer or error}",
// joined by ", ", in design and route order.
vdom::Task<std::string> resend_routes(engine::design::Design design, std::string ip);

}  // namespace ui::main_window
