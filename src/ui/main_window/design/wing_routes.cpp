/*
 * Turns strips into console commands, sends them off the calling thread and words the outcome, and
 * keeps the routes and preferences behind such sends. A send goes from wing_command through sent
 * to a note; a resend repeats this for each stored route, with the strips as they are in the
 * design it was given. Sending does not touch the routes: recording one is a separate step for the
 * caller.
 */
#include "src/ui/main_window/design/wing_routes.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "src/engine/wing/send.hpp"
#include "src/ui/main_window/design/exports.hpp"
#include "vdom/async.hpp"

namespace ui::main_window {

namespace {

using engine::design::Route;

// std::get throws when the route holds another kind of destination, so the routes handled here
// must be Wing routes.
const std::string& target_of(const Route& route) { return std::get<engine::design::Wing>(route.dest).target; }

// Both strings are taken by value because the coroutine and the blocking work can outlive the
// caller's arguments.
vdom::Task<std::expected<std::string, std::string>> sent(std::string ip, std::string commands) {
  // Named, never a temporary inside a co_await: g++ 12 destroys such a temporary twice.
  auto work = vdom::blocking(
      [ip = std::move(ip), commands = std::move(commands)] { return engine::wing::send(ip, commands); });
  co_return co_await std::move(work);
}

}  // namespace

void set_wing_parts(const vdom::Store<engine::settings::Settings>& prefs, engine::design::Parts parts) {
  prefs.set(&engine::settings::Settings::wing_parts, parts);
  // Saving comes after the set, so that peek sees the new parts.
  prefs.peek().save();
}

void remember_console(const vdom::Store<engine::settings::Settings>& prefs, std::string ip, std::string target) {
  prefs.set(&engine::settings::Settings::wing_ip, std::move(ip));
  prefs.set(&engine::settings::Settings::wing_target, std::move(target));
  // One save after both sets writes the address and the target together.
  prefs.peek().save();
}

std::expected<engine::wing::Command, std::string> wing_command(const engine::design::Source& strip,
                                                               std::string_view position,
                                                               engine::design::Parts parts,
                                                               std::string_view target) {
  // Folding the zone in also yields the parts to use, and these go to the command in place of the
  // requested ones.
  const auto [flat, flat_parts] = strip.flat(position, parts);
  return engine::wing::command(target, flat, flat_parts);
}

void record_route(engine::design::Design& design, std::string_view source, Route route) {
  auto& routes = design.source_mut(source).routes;
  // The erase must come before the move below, as it still reads the new route's target. Routes to
  // A, B with a new one to A end as B, A.
  std::erase_if(routes, [&](const Route& r) { return target_of(r) == target_of(route); });
  routes.push_back(std::move(route));
}

bool forget_route(engine::design::Source& strip, std::uint64_t index) {
  if (index >= strip.routes.size()) return false;
  strip.routes.erase(strip.routes.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

std::string wing_note(std::string_view target, const std::expected<std::string, std::string>& answer,
                      const std::vector<std::string>& notes) {
  if (!answer) return fmt::format("Wing send failed: {}", answer.error());
  return fmt::format("Wing {}: {}{}", target, *answer, notes_suffix(notes));
}

vdom::Task<std::string> send_to_wing(std::string ip, std::string target, engine::wing::Command command) {
  // Only the command text is moved out; the notes stay in the command for the message below.
  auto sending = sent(std::move(ip), std::move(command.commands));
  const auto answer = co_await std::move(sending);
  co_return wing_note(target, answer, command.notes);
}

// The design is held by value in the coroutine, so the references to strips, routes and targets
// stay valid across each wait.
vdom::Task<std::string> resend_routes(engine::design::Design design, std::string ip) {
  std::vector<std::string> outcomes;
  for (const auto& strip : design.sources) {
    for (const auto& route : strip.routes) {
      const auto& target = target_of(route);
      auto command = wing_command(strip, route.zone, route.parts, target);
      // A route that yields no command is reported in its place and the rest still go out: A
      // answering "ok" and B failing with "bad" reads "Wing A: ok, B: bad".
      if (!command) {
        outcomes.push_back(fmt::format("{}: {}", target, command.error()));
        continue;
      }
      // The address is copied, not moved, because later routes need it too.
      auto sending = sent(ip, command->commands);
      const auto answer = co_await std::move(sending);
      outcomes.push_back(fmt::format("{}: {}", target, answer ? *answer : answer.error()));
    }
  }
  co_return fmt::format("Wing {}", fmt::join(outcomes, ", "));
}

}  // namespace ui::main_window
