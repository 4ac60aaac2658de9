#pragma once
// The engine's whole state, owned by the thread "engine": settings, devices, the run, the
// open project and the threads that measure. Everything else reaches it through requests.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/analyzer/analyzer.hpp"
#include "src/engine/analyzer/measured_plans.hpp"
#include "src/engine/meter/meter.hpp"
#include "channel/latest.hpp"
#include "src/engine/owner/diff.hpp"
#include "src/engine/owner/req.hpp"
#include "src/engine/owner/worker.hpp"
#include "src/engine/project/writer.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/trace/session.hpp"
#include "src/engine/trace/setup.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/logging/repeated_failure.hpp"
#include "src/proto/state.hpp"

namespace engine::owner {

using Clock = std::chrono::steady_clock;
// Shared, never null: a pass that repeats the one before sends the same value again.
using Frames = channel::Latest<std::shared_ptr<const proto::Frames>>;

// Interval of the periodic pass, and how long a lost input or a found delay must stand.
inline constexpr auto PERIOD = std::chrono::milliseconds(33);
inline constexpr auto GRACE = std::chrono::seconds(2);
inline constexpr auto SAVE_INTERVAL = std::chrono::seconds(1);
inline constexpr auto SNAP_WAIT = std::chrono::seconds(2);

// Automatic acceptance of a delay found at the start of a measurement.
struct FindApply {
  enum class Kind { Off, Armed, Since } kind = Kind::Off;
  Clock::time_point since{};
};

// What a loader does on its worker.
namespace load {
struct Open {
  std::string name;
};
struct Import {
  std::string name;
  std::string data;  // the project file in Base64
};
struct Given {
  trace::Session session;
};
}  // namespace load
using Load = std::variant<load::Open, load::Import, load::Given>;

struct Owner {
  Owner(settings::EngineSettings loaded, Requests::Sender requests, Frames::Sender frames,
        project::Writer writer);

  settings::EngineSettings engine_settings;
  wire::DeviceGroups inputs, outputs;
  proto::Run run;
  proto::Project project;
  proto::ProjectFile file;
  std::vector<std::string> projects;
  std::vector<std::string> mic_cals;
  proto::State published;
  std::unique_ptr<analyzer::Analyzer> analyzer;
  std::unique_ptr<meter::Meter> meter;
  std::optional<trace::Trace> snap;
  std::optional<std::pair<std::string, std::string>> rename;
  Changes::Sender changes{CHANGES_CAPACITY, CHANGES_BYTES};
  Frames::Sender frames;
  bool frames_shown = false;  // the frames channel holds a snapshot
  // The measurement's frames last sent and the analyzer's version they hold.
  std::shared_ptr<const proto::Frames> live_frames;
  std::uint64_t live_version = 0;
  Requests::Sender requests;
  project::Writer writer;
  std::uint64_t window_generation = 0;
  std::uint64_t load_generation = 0;
  std::uint64_t revision = 0;
  std::uint64_t file_generation = 0;
  trace::Setup saved_setup;
  std::uint32_t next_id = 1;
  bool autosave_due = false;
  bool settings_dirty = false;
  // An unreadable autosave that could not be set aside at start-up is never written over.
  bool autosave_blocked = false;
  // A failed write of engine.kvn is logged once per kind while it is tried again.
  logging::RepeatedFailure settings_failure;

  // The loop's timers.
  std::optional<Clock::time_point> meter_lost_at;
  std::optional<Clock::time_point> link_lost_at;
  FindApply find_apply;
  bool link_restart = false;
  std::optional<Clock::time_point> saved_at;

  Worker loader{"project loader"};
  Worker windower{"trace windowing"};
  // The analyzer's measured FFT plans, made in the background from start-up on.
  std::optional<analyzer::MeasuredPlans> fft_plans;

  // ---- the loop ----
  void run_loop(Requests::Receiver& queue, std::stop_token stop);
  void start_up();
  void handle(Req r);
  void devices(wire::DeviceGroups in, wire::DeviceGroups out);
  void periodic(Clock::time_point now);
  void tick_spl(Clock::time_point now);
  void tick_transfer(Clock::time_point now);
  void save_if_due(Clock::time_point now);
  void shutdown(const std::optional<Target>& target, Requests::Receiver& queue);
  bool client_connected() const { return changes.receiver_count() > 0; }

  // ---- commands ----
  void command(proto::Command c, const std::optional<Target>& target);

  // ---- publication ----
  // With `target_alone`, only the target's connection receives it (without a target, everyone).
  void emit(const std::optional<Target>& target, proto::Delta d, bool target_alone = false);
  void notice(const std::optional<Target>& target, std::string text);
  void publish(const std::optional<Target>& target);
  proto::State state() const;

  // ---- analyser and meter ----
  void start();
  void stop();
  void meter_start();
  void settings(settings::EngineSettings n);
  void drop_analyzer();

  // ---- projects ----
  void load(Load what, const std::optional<Target>& target);
  void prepared(std::uint64_t generation, std::variant<Prepared, std::string> result, std::string name,
                bool dirty, const std::optional<Target>& target);
  void window();
  void windowed(std::vector<WindowedTrace> traces, std::uint64_t generation);
  void saved(const std::string& name, std::uint64_t revision, std::uint64_t file_generation,
             const std::optional<std::string>& error, const std::optional<Target>& target);
  void save_as(const std::string& name, const std::optional<Target>& target);
  trace::Session session() const;
  void autosave();
  void autosaved(const std::optional<std::string>& error);
  void save_settings();
  void forget(std::string_view reason);
  void mark_unsaved();
};

// Repairs a loaded session so the engine can show it; the first trace that fails its check
// fails the whole load.
std::expected<Prepared, std::string> prepare(trace::Session s);

// The first 120 characters of a name shown for a trace, source or position.
std::string cut_name(std::string text);

// Snaps a window length to one the analysis offers: 0 for none, else 4, 6, 8, 10, 16 or 24.
float snap_cycles(float cycles);

}  // namespace engine::owner
