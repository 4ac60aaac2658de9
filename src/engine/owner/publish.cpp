// Publication by difference: clients hold the last State plus every Delta; the engine sends
// one Delta per part that changed since the last publication, in a fixed order.
#include <cstdio>
#include <mutex>

#include "src/engine/owner/owner.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"

namespace engine::owner {

namespace {

// The supervisor reads one line per change of the running flag, and nothing else.
void write_run_line(bool running) {
  // One lock for all callers, held over both the write and the flush.
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::fputs(running ? "run 1\n" : "run 0\n", stdout);
  // Output to a pipe is held in a buffer, so without the flush the supervisor would not see the
  // change in time.
  std::fflush(stdout);
}

// Compares the values that belong to a project, the same five that prepared() takes from an opened
// one.
bool setup_differs(const settings::EngineSettings& a, const settings::EngineSettings& b) {
  return a.average_secs != b.average_secs || a.coherence_threshold != b.coherence_threshold ||
         a.cycles != b.cycles || a.bass_db != b.bass_db || a.target != b.target;
}

}  // namespace

Change make_change(const std::optional<Target>& target, proto::Delta d, bool target_alone) {
  auto delta = std::make_shared<const proto::Delta>(std::move(d));
  // The line is made with acknowledgement 0 and may hold an error text instead of a line, if it
  // could not be made.
  auto line = std::make_shared<const std::expected<std::string, std::string>>(
      proto::line(proto::ToUi(proto::to_ui::Delta{0, *delta})));
  return Change{target, std::move(delta), std::move(line), target_alone};
}

void Owner::emit(const std::optional<Target>& target, proto::Delta d, bool target_alone) {
  auto change = make_change(target, std::move(d), target_alone);
  // Measured before the change is moved away. A line that could not be made counts with the length
  // of its error text.
  const std::size_t bytes = *change.line ? (*change.line)->size() : change.line->error().size();
  changes.send(std::move(change), bytes);
}

void Owner::notice(const std::optional<Target>& target, std::string text) {
  emit(target, proto::delta::Notice{std::move(text)});
}

void Owner::publish(const std::optional<Target>& target) {
  const bool settings_changed = engine_settings != published.settings;
  // Done before the comparison below, because it can change the file entry and so add a File
  // change. Settings outside the project's setup are sent but do not make the project dirty.
  if (settings_changed && trace::Setup::of(engine_settings) != saved_setup) {
    file.dirty = true;
    ++revision;
  }
  if (!settings_changed && inputs == published.inputs && outputs == published.outputs &&
      run == published.run && file == published.file && projects == published.projects &&
      mic_cals == published.mic_cals)
    return;

  // The changes are gathered first and sent at the end, so the published copy is complete before
  // the first one leaves. Each block updates that copy, or the next call would send the same
  // change again.
  std::vector<proto::Delta> out;
  if (settings_changed) {
    settings_dirty = true;
    if (setup_differs(engine_settings, published.settings)) autosave_due = true;
    published.settings = engine_settings;
    out.emplace_back(proto::delta::Settings{engine_settings});
  }
  if (mic_cals != published.mic_cals) {
    published.mic_cals = mic_cals;
    out.emplace_back(proto::delta::MicCals{mic_cals});
  }
  if (projects != published.projects) {
    published.projects = projects;
    out.emplace_back(proto::delta::Projects{projects});
  }
  if (run != published.run) {
    // Written just when the running flag itself turns; a new status text or warning alone sends a
    // Run change but no line.
    if (run.running != published.run.running) write_run_line(run.running);
    published.run = run;
    out.emplace_back(proto::delta::Run{run});
  }
  if (inputs != published.inputs || outputs != published.outputs) {
    published.inputs = inputs;
    published.outputs = outputs;
    out.emplace_back(proto::delta::Devices{inputs, outputs});
  }
  if (file != published.file) {
    published.file = file;
    out.emplace_back(proto::delta::File{file});
  }
  for (auto& d : out) emit(target, std::move(d));
}

// Built on the published copy, not on the live values, so that a client starting from it fits the
// changes still to come. Project content is not compared by publish(), so it is filled in from the
// live project.
proto::State Owner::state() const {
  proto::State s = published;
  s.project.sources = project.sources;
  s.project.design = project.design;
  s.project.position = project.position;
  s.project.traces.reserve(project.traces.size());
  for (const auto& t : project.traces) s.project.traces.push_back(t.wire());
  return s;
}

}  // namespace engine::owner
