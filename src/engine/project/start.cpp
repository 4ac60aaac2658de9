/*
 * Picks what the engine opens first and prepares the folders for it. at_start_in tries its sources
 * in a fixed order: a readable autosave, the last project copied by migrate, the old session file,
 * else nothing. migrate runs only while the projects folder is missing, so once that folder exists
 * later starts skip it. A failed move or import is logged and the start goes on.
 */
#include "src/engine/project/start.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "src/engine/project/folder.hpp"
#include "src/engine/project/names.hpp"
#include "src/engine/trace/project_file.hpp"
#include "src/logging/logging.hpp"

namespace engine::project {
namespace fs = std::filesystem;
namespace {

const logging::Module log{"engine::project"};
const logging::Module trace_log{"engine::trace"};

// A stat that fails for whatever reason, a dangling link included, counts as absent.
bool has_metadata(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Renames, giving the system's error text on failure.
std::optional<std::string> move_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

// The current "autosave.kvproject" matches neither pattern, so migrate leaves it in place for
// at_start_in to read.
bool old_autosave(std::string_view name) {
  return name == "autosave.kept.kvproject" ||
         (name.starts_with("autosave.bad-") && name.ends_with(".kvproject"));
}

// Copies the remembered projects into the projects folder, sets aside the older layout's
// autosaves and drops its lock. Gives the name the last project was stored under.
std::optional<std::string> migrate(const fs::path& config, const fs::path& projects,
                                   const fs::path& recovered, const LoadPreferences& load_preferences) {
  const settings::Settings prefs = load_preferences();
  std::error_code ec;
  fs::create_directories(recovered, ec);

  std::vector<fs::path> remembered;
  // First in the list, so its repeat among the recent projects is the one skipped.
  if (prefs.last_project) remembered.push_back(*prefs.last_project);
  remembered.insert(remembered.end(), prefs.recent_projects.begin(), prefs.recent_projects.end());

  std::optional<std::string> last_name;
  // Paths equal component by component hash alike, so a long list is gone through once.
  const auto hash = [](const fs::path& p) { return fs::hash_value(p); };
  std::unordered_set<fs::path, decltype(hash)> taken(remembered.size(), hash);
  for (const fs::path& from : remembered) {
    if (!taken.insert(from).second) continue;
    auto bytes = trace::read_bytes(from);
    // A remembered file that can no longer be read is passed over without a log line.
    if (!bytes) continue;
    auto name = import_in(projects, lossy_utf8(from.stem().native()), *bytes);
    if (!name) {
      log.warn(fmt::format("{} not copied: {}", from.native(), name.error()));
      continue;
    }
    log.info("project copied into the projects folder", {{"from", from.native()}, {"name", *name}});
    if (prefs.last_project && from == *prefs.last_project) last_name = *name;
  }

  // Moves use an error code of their own, so one that fails does not end this loop; an error while
  // listing does.
  for (fs::directory_iterator it(config, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = lossy_utf8(it->path().filename().native());
    if (!old_autosave(name)) continue;
    if (auto failed = move_file(it->path(), recovered / it->path().filename()))
      log.warn(fmt::format("{} not moved: {}", name, *failed));
  }
  fs::remove(config / "autosave.lock", ec);
  return last_name;
}

std::string minute_stamp(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&t, &local);
  // Hour and minute are parted by a dot, as in "14.07", because a project name may not hold a
  // colon.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H.%M", &local);
  return buf;
}

}  // namespace

Start at_start_in(const fs::path& config, const LoadPreferences& load_preferences, const Clock& now) {
  const fs::path projects = config / "projects";
  const fs::path recovered = projects / "Recovered";
  const fs::path autosave = config / "autosave.kvproject";

  // Must be read before the folders are created below: creating Recovered creates projects too,
  // and the migration would never run.
  const bool migrating = !has_metadata(projects);
  std::optional<std::string> last_name;
  if (migrating) last_name = migrate(config, projects, recovered, load_preferences);

  std::error_code ec;
  fs::create_directories(recovered, ec);

  if (has_metadata(autosave)) {
    auto session = trace::Session::try_read(autosave);
    if (session) {
      // An unnamed autosave takes the name its project was just stored under, or stays unnamed if
      // none was copied; either way it counts as unsaved.
      if (migrating && session->name.empty()) {
        session->name = last_name.value_or("");
        session->dirty = true;
      }
      return start::Autosave{std::move(*session)};
    }
    // The stamp stops at minutes and could repeat, so the name goes through free_name.
    const std::string name = free_name(recovered, "Autosave " + minute_stamp(now()), std::nullopt);
    const fs::path kept = recovered / (name + ".kvproject");
    log.warn(fmt::format("autosave unreadable ({}), kept as {}", session.error(), kept.native()));
    if (auto failed = move_file(autosave, kept)) log.warn(fmt::format("autosave not moved: {}", *failed));
  }

  // Set only in a run that migrated.
  if (last_name) return start::Project{*last_name};

  const fs::path legacy = config / "session.kvn";
  if (!has_metadata(legacy)) return start::Empty{};
  auto session = trace::Session::try_read(legacy);
  if (!session) {
    trace_log.warn(fmt::format("{}: {}", legacy.native(), session.error()));
    return start::Empty{};
  }
  if (session->traces.empty()) return start::Empty{};
  fs::path imported = legacy;
  // "session.kvn" becomes "session.kvn.imported", so the next start does not find it again. An
  // unreadable or empty session returned earlier and keeps its name.
  imported.replace_extension("kvn.imported");
  if (auto failed = move_file(legacy, imported))
    log.warn(fmt::format("could not rename {}: {}", legacy.native(), *failed));
  return start::Legacy{std::move(*session)};
}

}  // namespace engine::project
