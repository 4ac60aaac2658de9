#pragma once
// Which project the engine opens first, after bringing the configuration folder into the
// layout of the project store. An autosave that cannot be read is never deleted: it is set
// aside in projects/Recovered under a dated name.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "src/engine/settings/settings.hpp"
#include "src/engine/trace/session.hpp"

namespace engine::project {

namespace start {
// The last run's autosave, with the name and unsaved flag it carries.
struct Autosave {
  trace::Session session;
};
// A stored project, by name.
struct Project {
  std::string name;
};
// The session of the older single-session file: opened unnamed and unsaved.
struct Legacy {
  trace::Session session;
};
struct Empty {};
}  // namespace start

using Start = std::variant<start::Autosave, start::Project, start::Legacy, start::Empty>;

using LoadPreferences = std::function<settings::Settings()>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

// Run once per start on the engine thread before anything is published. On the first start
// without a projects folder it copies the projects the window's preferences remember
// (`load_preferences` is called only then) and moves the older layout's autosave files into
// projects/Recovered. `now` dates a set-aside autosave in local time.
Start at_start_in(
    const std::filesystem::path& config, const LoadPreferences& load_preferences,
    const Clock& now = [] { return std::chrono::system_clock::now(); });

}  // namespace engine::project
