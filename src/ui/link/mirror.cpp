/*
 * Holds the window's copy of the engine's state and spreads it into observable values. A complete
 * state replaces the copy and is pushed part by part, and a local strip edit changes the copy
 * first and is then queued for the engine. Values are compared before most writes, so equal data
 * wakes no reader. The connected flag gates what is sent: commands and edits made while it is
 * clear are dropped, not kept for later.
 */
#include "src/ui/link/mirror.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "src/engine/trace/trace.hpp"
#include "src/proto/apply_edit.hpp"
#include "src/ui/link/request.hpp"
#include "vdom/runtime.hpp"

namespace ui::link {

namespace {

// Atomic because other threads read it; the rest of the mirror stays on the main thread.
std::atomic<bool> connected_flag{false};

template <class T>
void push(const vdom::Signal<T>& value, const T& copy) {
  // Peeking compares without subscribing the caller, and an equal value is not written, so its
  // readers are not woken.
  if (!(value.peek() == copy)) value.set(copy);
}

// Some old trace has a new one with the same id and name (`all`: every old trace has).
bool traces_kept(const std::vector<engine::trace::Trace>& old, const std::vector<engine::trace::Trace>& next,
                 bool all) {
  auto kept = [&](const engine::trace::Trace& o) {
    return std::ranges::any_of(next, [&](const auto& n) { return n.id == o.id && n.name == o.name; });
  };
  return all ? std::ranges::all_of(old, kept) : std::ranges::any_of(old, kept);
}

}  // namespace

// Returning false for an unchanged strip keeps edit_strip from marking the file dirty and sending
// a command for nothing.
bool apply_edit(proto::Project& project, const proto::Edit& edit) {
  // proto::edit counts a strip written with the values already there as done; here that is
  // no change.
  if (const auto* e = std::get_if<proto::edits::Source>(&edit)) {
    const auto& strips = project.design.sources;
    const auto same = std::ranges::find(strips, e->strip.name, &engine::design::Source::name);
    if (same != strips.end() && *same == e->strip) return false;
  }
  return proto::edit(project, edit);
}

bool connected() { return connected_flag.load(std::memory_order_acquire); }

void set_connected(bool on) { connected_flag.store(on, std::memory_order_release); }

// Suppose the old traces are 1 Left and 2 Right, and the next are 2 Right and 3 Sub. Under the
// same file name one kept trace is enough, so the project is not replaced; under another name all
// must be kept, so it is. An old state without traces is never replaced, while losing every trace
// always counts.
bool project_replaced(const std::optional<proto::State>& old, const proto::State& next) {
  if (!old || old->project.traces.empty()) return false;
  const auto& before = old->project.traces;
  if (next.project.traces.empty()) return true;
  if (old->file.name != next.file.name && !traces_kept(before, next.project.traces, true)) return true;
  return !traces_kept(before, next.project.traces, false);
}

// The link state outranks starting: a stopped engine or another build sets its own text even when
// starting is true.
proto::Run not_connected_run(const Link& link, bool starting) {
  const char* status = starting ? "Starting the engine…" : "Engine lost: reconnecting…";
  if (std::holds_alternative<link_state::Stopped>(link)) status = "Engine stopped";
  if (std::holds_alternative<link_state::AnotherBuild>(link))
    status = "The engine is another build: restart it (Engine menu)";
  return proto::Run{
      .running = false, .finding = false, .lost = false, .status = status, .warning = true, .pending = false};
}

void Engine::show(std::uint8_t code) const {
  if (!*state) return;
  const proto::State& s = **state;
  // One batch groups the writes, so readers need not react to a half-updated set of parts.
  vdom::batch([&] {
    if (code == part::ALL || code == part::SETTINGS)
      if (!(settings.peek() == s.settings)) settings.write([&](auto& v) { v = s.settings; });
    if (code == part::ALL || code == part::RUN) push(run, s.run);
    if (code == part::ALL || code == part::DEVICES) {
      push(inputs, s.inputs);
      push(outputs, s.outputs);
    }
    if (code == part::ALL || code == part::PROJECT) {
      push(sources, s.project.sources);
      push(traces, s.project.traces);
      push(design, s.project.design);
      push(position, s.project.position);
    }
    if (code == part::ALL || code >= part::FILES) {
      push(file, s.file);
      push(projects, s.projects);
      push(mic_cals, s.mic_cals);
    }
  });
}

void Engine::apply_state(proto::State next) const {
  // Must be worked out before the copy is overwritten, as it compares the old project with the new
  // one.
  const bool replaced = project_replaced(*state, next);
  *state = std::move(next);
  show(part::ALL);
  // Counted after the push, so whoever reacts to the counter finds the new project's values in
  // place.
  if (replaced) loaded.set(loaded.peek() + 1);
}

void Engine::leave(Link next) const {
  set_connected(false);
  push(link, next);
}

void Engine::away(const FramesSender& frames, Link next, bool starting) const {
  // Cleared before anything else changes, so that no command is queued while the mirror is being
  // emptied; leave clears it again harmlessly.
  set_connected(false);
  frames.send(proto::Frames{});
  // Built from next before leave takes it by move.
  push(run, not_connected_run(next, starting));
  leave(std::move(next));
}

FramesReceiver Engine::frames() const { return *frames_cell; }

void Engine::not_connected() const {
  // The rising count makes a repeated notice differ from the one before, although its text is the
  // same.
  notice.set(Notice{notice.peek().count + 1, std::string(NOT_CONNECTED)});
}

void Engine::send(proto::Command command) const {
  if (connected()) request(req::Command{std::move(command)});
}

void Engine::edit_strip(engine::design::Source source) const {
  if (!connected()) return;
  // Cleaned before it is compared and stored, so the copy and the command carry the same values.
  source.sanitize();
  proto::Edit edit = proto::edits::Source{std::move(source)};
  if (!*state || !apply_edit((*state)->project, edit)) return;
  (*state)->file.dirty = true;
  show(part::PROJECT);
  // The dirty mark belongs to the file part, which the project part does not push.
  show(part::FILES);
  if (connected()) request(req::Command{proto::command::Edit{std::move(edit)}});
}

Engine use_mirror(std::optional<proto::State> first, Link link, std::shared_ptr<FramesReceiver> frames) {
  Engine engine = vdom::use_hook<Engine>([&] {
    // Signals start from this copy, with a default State standing in when there is none. Members
    // are initialized in order, so position still reads first before state moves it away.
    const proto::State initial = first.value_or(proto::State{});
    return Engine{
        .settings = vdom::Store(initial.settings),
        .run = vdom::Signal(initial.run),
        .inputs = vdom::Signal(initial.inputs),
        .outputs = vdom::Signal(initial.outputs),
        .sources = vdom::Signal(initial.project.sources),
        .traces = vdom::Signal(initial.project.traces),
        .design = vdom::Signal(initial.project.design),
        .position = vdom::Signal(first ? initial.project.position : std::string()),
        .file = vdom::Signal(initial.file),
        .projects = vdom::Signal(initial.projects),
        .mic_cals = vdom::Signal(initial.mic_cals),
        .exported = vdom::Signal(Exported{}),
        .notice = vdom::Signal(Notice{}),
        .loaded = vdom::Signal<std::uint64_t>(0),
        .link = vdom::Signal(std::move(link)),
        .state = std::make_shared<std::optional<proto::State>>(std::move(first)),
        .frames_cell = nullptr,
    };
  });
  // The stored Engine keeps a null cell; each call puts its own argument into the returned copy,
  // so every render has to pass the receiver that frames() will dereference.
  engine.frames_cell = std::move(frames);
  return engine;
}

}  // namespace ui::link
