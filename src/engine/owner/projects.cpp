// Opening, creating, importing and saving projects without stalling the engine thread:
// loads and re-windowing run on workers and come back as requests; saves go to the project
// writer and come back as Saved. Generation numbers make late results harmless.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "api/base64.hpp"
#include "api/client/product.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/engine/project/folder.hpp"
#include "src/engine/project/names.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/logging/logging.hpp"

namespace engine::owner {

namespace {

const logging::Module log{"engine::owner"};

constexpr std::string_view RECOVERED_PREFIX = "Recovered/";
constexpr std::string_view AUTOSAVE_FILE = "autosave.kvproject";
constexpr std::string_view ENGINE_FILE = "engine.kvn";

std::string not_imported(const std::string& name, const std::string& why) {
  return fmt::format("\"{}\" not imported: {}", name, why);
}

// Runs on the loader worker: reads or decodes, stores an import, prepares.
req::Prepared run_load(Load what) {
  // The generation and the target stay unset here; load() fills them in before sending the result.
  req::Prepared out;
  if (auto* open = std::get_if<load::Open>(&what)) {
    auto path = project::path_of(open->name);
    if (!path) return out.result = path.error(), out;
    auto session = trace::Session::try_read(*path);
    if (!session) return out.result = session.error(), out;
    // A recovered project opens as unsaved and without a name, so the name in the result stays
    // empty.
    if (open->name.starts_with(RECOVERED_PREFIX)) {
      out.dirty = true;
    } else {
      out.name = project::project_name(open->name).value_or(open->name);
    }
    auto prepared = prepare(std::move(*session));
    if (prepared)
      out.result = std::move(*prepared);
    else
      out.result = prepared.error();
    return out;
  }
  if (auto* import = std::get_if<load::Import>(&what)) {
    auto bytes = api::base64_decode(import->data);
    if (!bytes) return out.result = not_imported(import->name, bytes.error()), out;
    auto session = trace::Session::try_decode(*bytes);
    if (!session) return out.result = not_imported(import->name, session.error()), out;
    // Prepared before it is stored: a file that fails the checks is never listed.
    auto prepared = prepare(std::move(*session));
    // The comma stores the error text in the result and then returns the whole request, so a
    // failure travels the same way as a success.
    if (!prepared) return out.result = not_imported(import->name, prepared.error()), out;
    auto config = api::client::product.config_dir();
    if (!config) return out.result = not_imported(import->name, "no config folder"), out;
    // The bytes are stored as they came, not as the repaired session, so the repairs run again at
    // each opening. The name they are stored under can differ from the wanted one and is the one
    // reported.
    auto stored = project::import_in(*config / "projects", import->name, *bytes);
    if (!stored) return out.result = not_imported(import->name, stored.error()), out;
    out.name = *stored;
    out.result = std::move(*prepared);
    return out;
  }
  // The remaining alternative is a session given in memory: no file is read or stored, the name
  // stays empty and the project is not marked dirty.
  auto prepared = prepare(std::move(std::get<load::Given>(what).session));
  if (prepared)
    out.result = std::move(*prepared);
  else
    out.result = prepared.error();
  return out;
}

}  // namespace

// Starts a load on the worker. The job holds its own copies and answers through the request queue,
// so it never touches the owner's state from the other thread.
void Owner::load(Load what, const std::optional<Target>& target) {
  // Each load takes a new number, which makes prepared() drop the result of an earlier load that
  // finishes late.
  const std::uint64_t generation = ++load_generation;
  auto posted = loader.post([what = std::move(what), generation, target, requests = requests]() mutable {
    req::Prepared r = run_load(std::move(what));
    r.generation = generation;
    r.target = target;
    requests.send(std::move(r));
  });
  if (!posted) notice(target, fmt::format("The project could not be opened: {}", posted.error()));
}

void Owner::prepared(std::uint64_t generation, std::variant<Prepared, std::string> result, std::string name,
                     bool dirty, const std::optional<Target>& target) {
  // Listed again before the generation check, since even an outdated import has added a file to
  // the folder.
  projects = project::list();
  if (generation != load_generation) return;
  if (auto* e = std::get_if<std::string>(&result)) {
    log.warn(fmt::format("project not loaded: {}", *e));
    notice(target, fmt::format("The project could not be opened: {}", *e));
    return;
  }
  auto& p = std::get<Prepared>(result);
  // Starts from the current settings and replaces just the five values a project carries, so the
  // other settings survive opening a project.
  auto n = engine_settings;
  n.cycles = p.setup.cycles;
  n.coherence_threshold = p.setup.coherence_threshold;
  n.average_secs = p.setup.average_secs;
  n.bass_db = p.setup.bass_db;
  n.target = p.setup.target;
  n.sanitize();
  // Taken from the same values that are about to be applied, so publish() finds no difference from
  // the saved setup and does not count the opening as an edit.
  saved_setup = trace::Setup::of(n);
  settings(std::move(n));
  // Drops the result of any windowing begun up to here. It would belong to other traces, and
  // prepare() has already windowed the new ones.
  ++window_generation;
  project = std::move(p.project);
  file = proto::ProjectFile{std::move(name), dirty};
  // Recorded as published because the Loaded change below carries the file itself; publish() would
  // otherwise send it a second time.
  published.file = file;
  snap.reset();
  run.pending = false;
  // Revisions restart at 0, so a late save of the former project could carry a matching number.
  // The raised file generation is what lets saved() tell the two projects apart.
  revision = 0;
  ++file_generation;
  rename.reset();
  std::uint32_t largest = 0;
  for (const auto& t : project.traces) largest = std::max(largest, t.id);
  // Ids continue above the largest in the project; a project without traces starts at 1, as
  // prepare() treats 0 as no id.
  next_id = largest + 1;
  autosave_due = true;
  log.info("project opened", {{"traces", project.traces.size()}, {"name", file.name}});
  emit(std::nullopt, proto::delta::Loaded{state().project, file});
}

// Re-windows the stored traces on a worker from copies of the traces and of the window length, so
// the engine thread can go on changing its own. The result returns to windowed() with the
// generation taken here.
void Owner::window() {
  const std::uint64_t generation = ++window_generation;
  auto posted = windower.post(
      [traces = project.traces, cycles = engine_settings.cycles, generation, requests = requests]() mutable {
        const auto began = std::chrono::steady_clock::now();
        std::vector<WindowedTrace> out;
        out.reserve(traces.size());
        // The polarity is sent back with the bins so that windowed() can see whether it changed in
        // the meantime.
        for (const auto& t : traces) out.push_back({t.id, t.flipped, trace::windowed(t, cycles)});
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                .count();
        log.info("stored traces windowed", {{"ms", ms}, {"traces", out.size()}, {"cycles", cycles}});
        traces.clear();
        requests.send(req::Windowed{std::move(out), generation});
      });
  if (!posted) log.error(fmt::format("windowing not started: {}", posted.error()));
}

void Owner::windowed(std::vector<WindowedTrace> traces, std::uint64_t generation) {
  // A newer windowing or an opened project has raised the number since, so these bins no longer
  // fit the current state.
  if (generation != window_generation) return;
  for (auto& w : traces) {
    // Matched by id and not by index, because traces can be removed or reordered while the worker
    // runs. A removed trace is skipped.
    auto it = std::find_if(project.traces.begin(), project.traces.end(),
                           [&](const trace::Trace& t) { return t.id == w.id; });
    if (it == project.traces.end()) continue;
    // The trace was flipped while the worker ran. A flip is a change of sign, so negating each bin
    // spares a second windowing: 0.5 - 0.2i becomes -0.5 + 0.2i.
    if (!w.bins.empty() && it->flipped != w.flipped)
      for (auto& [re, im] : w.bins) re = -re, im = -im;
    it->windowed = std::move(w.bins);
    it->rebuild_points();
  }
  std::vector<trace::Trace> wire;
  wire.reserve(project.traces.size());
  for (const auto& t : project.traces) wire.push_back(t.wire());
  emit(std::nullopt, proto::delta::Traces{std::move(wire)});
}

void Owner::saved(const std::string& name, std::uint64_t saved_revision, std::uint64_t saved_generation,
                  const std::optional<std::string>& error, const std::optional<Target>& target) {
  projects = project::list();
  // On failure the name, the dirty flag and the saved setup stay as they were, so the project
  // still counts as unsaved.
  if (error) return notice(target, fmt::format("Save failed: {}", *error));
  log.info("project saved", {{"name", name}});
  // Another project has been opened since this save was asked for; its name and dirty flag must
  // not be touched by the old one.
  if (saved_generation != file_generation) return;
  // When the project was renamed while the save was under way, the finished save reports the old
  // name, and the new one is taken instead.
  file.name = rename && project::same_project(name, rename->first) ? rename->second : name;
  // An edit made after the save was asked for keeps the project dirty: a save of revision 7 that
  // returns at revision 8 clears nothing.
  if (saved_revision == revision) {
    file.dirty = false;
    saved_setup = trace::Setup::of(engine_settings);
  }
  // The autosave also holds the project's name and dirty flag, which have just changed.
  autosave_due = true;
}

// Checks the name, finds its file and hands a copy of the session to the writer. Nothing about the
// open project changes here; saved() does that once the result is back.
void Owner::save_as(const std::string& wanted, const std::optional<Target>& target) {
  auto name = project::project_name(wanted);
  if (!name) return notice(target, name.error());
  auto path = project::path_of(*name);
  if (!path) return notice(target, path.error());
  std::error_code ec;
  const bool exists = std::filesystem::exists(*path, ec);
  if (project::overwrites(wanted, file.name, exists))
    return notice(target, fmt::format("There is a project \"{}\" already", *name));
  // Records the revision and generation of the very state being copied, which saved() compares
  // with the current ones. Without a target the connection is left alone, and 0 there is read as
  // nobody to answer.
  project::Ticket ticket{*name, revision, file_generation};
  if (target) {
    ticket.connection = target->connection;
    ticket.line = target->line;
  }
  writer.write({*path, session(), std::move(ticket)});
}

// A full copy, so the writer can work on it while the engine thread goes on editing. The name and
// the dirty flag are not filled in here; autosave() adds them.
trace::Session Owner::session() const {
  trace::Session s;
  s.sources = project.sources;
  s.traces = project.traces;
  s.design = project.design;
  s.position = project.position;
  s.setup = trace::Setup::of(engine_settings);
  return s;
}

void Owner::autosave() {
  auto config = api::client::product.config_dir();
  if (!config) return;
  // While blocked, the request is dropped and not kept for later; the next change that makes an
  // autosave due asks again.
  if (autosave_blocked) {
    autosave_due = false;
    return;
  }
  trace::Session s = session();
  s.name = file.name;
  s.dirty = file.dirty;
  project::Ticket ticket;
  ticket.autosave = true;
  writer.write({*config / AUTOSAVE_FILE, std::move(s), std::move(ticket)});
  // Cleared as soon as the work is handed over, so edits made during the write can set it again;
  // autosaved() sets it when the write fails.
  autosave_due = false;
}

// A failed autosave stays due: the next pass writes it again (the writer logs the failure).
void Owner::autosaved(const std::optional<std::string>& error) {
  if (error) autosave_due = true;
}

// Written until it succeeds: clearing the flag on a failure would lose the settings until
// they change again.
void Owner::save_settings() {
  if (!settings_dirty) return;
  auto config = api::client::product.config_dir();
  if (!config) {
    // With no folder to write to, trying again would not help, so the flag is cleared until the
    // settings change once more.
    settings_dirty = false;
    return;
  }
  if (auto written = settings::write_kvn(*config / ENGINE_FILE, engine_settings); !written) {
    // The flag stays set here, so the next call writes again. The failure record decides whether
    // the text is logged, and is told below when a write succeeds.
    if (settings_failure.is_new(written.error())) settings::detail::log_not_saved(written.error());
    return;
  }
  settings_failure.succeeded();
  settings_dirty = false;
}

// Gives up on a lost run by clearing the traces of the loss together. It sends nothing itself;
// publish() finds the changed run and reports it.
void Owner::forget(std::string_view reason) {
  log.info(fmt::format("{}: the run stays stopped", reason));
  run.lost = false;
  run.warning = false;
  run.status = "Stopped";
  link_lost_at.reset();
}

}  // namespace engine::owner
