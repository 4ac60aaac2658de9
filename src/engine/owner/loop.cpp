// The thread "engine": start-up, then requests as they come and a periodic pass every 33 ms
// (live frames, grace timers, saving), each turn ending with a publication; Shutdown ends it.
#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "api/client/product.hpp"
#include "api/client/write_atomic.hpp"
#include "audio/thread.hpp"
#include "src/engine/align/samples.hpp"
#include "src/engine/miccal/folder.hpp"
#include "src/engine/miccal/miccal.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/engine/project/folder.hpp"
#include "src/engine/project/start.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/logging/logging.hpp"

namespace engine::owner {

namespace {

const logging::Module log{"engine::owner"};

constexpr std::string_view AUTOSAVE_FILE = "autosave.kvproject";

bool is_link(const settings::EngineSettings& s) { return s.host == wire::LINK_GROUP; }

// Ids are compared, not shown names, and only within the host's own group: the same id under
// another host does not count.
bool listed(const wire::DeviceGroups& groups, std::string_view host, std::string_view device) {
  for (const auto& [label, devices] : groups)
    if (label == host)
      for (const auto& d : devices)
        if (d.id == device) return true;
  return false;
}

// A write killed halfway leaves its temporary file beside its target: those of processes no
// longer running go before anything is read or written.
void remove_interrupted_writes() {
  auto config = api::client::product.config_dir();
  if (!config) return;
  std::vector<std::filesystem::path> folders{*config, *config / "projects"};
  if (auto library = miccal::library_folder()) folders.push_back(*library);
  for (const auto& folder : folders)
    for (const auto& removed : api::client::remove_stale_temporaries(folder))
      log.info(fmt::format("removed {}, left by an interrupted write", removed.string()));
}

// A calibration chosen by path before the library existed is copied into it.
void adopt_calibrations(settings::EngineSettings& s) {
  for (auto view : {settings::View::Transfer, settings::View::Spl}) {
    auto in = s.input_of(view);
    // Only absolute paths are adopted. A successful copy replaces the path with the name add()
    // returned, so the next start skips it; a file that cannot be read or added leaves the setting
    // as it was.
    if (!in.mic_cal_path.starts_with('/')) continue;
    auto text = miccal::read_small(in.mic_cal_path);
    if (!text) continue;
    const std::filesystem::path path(in.mic_cal_path);
    if (!path.has_filename()) continue;
    const std::string name = path.filename().string();
    auto added = miccal::add(name, *text);
    if (!added) {
      log.warn(fmt::format("mic calibration not adopted: {}", added.error()), {{"pick", in.mic_cal_path}});
      continue;
    }
    log.info("mic calibration copied into the library", {{"from", in.mic_cal_path}, {"name", *added}});
    in.mic_cal_path = *added;
    s.set_input(view, std::move(in));
  }
}

}  // namespace

void Owner::start_up() {
  log.info("engine started");
  remove_interrupted_writes();
  projects = project::list();
  adopt_calibrations(engine_settings);
  // Listed after the adoption, so that calibrations just copied in are included.
  mic_cals = miccal::list();
  auto config = api::client::product.config_dir();
  if (!config) return;
  fft_plans.emplace(*config / analyzer::WISDOM_FILE,
                    analyzer::engine_transforms(engine_settings.sample_rate));
  auto first = project::at_start_in(*config, [] { return settings::Settings::load(); });
  std::error_code ec;
  // The file still exists although the start did not choose it. With ec, exists() reports a failed
  // check as false and does not throw.
  if (!std::holds_alternative<project::start::Autosave>(first) &&
      std::filesystem::exists(*config / AUTOSAVE_FILE, ec)) {
    // An unreadable autosave that could not be set aside stays as it is: writing over it would
    // lose what may still be recovered by hand.
    autosave_blocked = true;
    log.warn("the autosave could not be set aside: no autosave is written");
  }
  // Runs prepare() on this thread, before the loop takes its first request, and hands the session
  // or its error to prepared(), as a Prepared request does later. The current load_generation is
  // passed because no load has been requested yet.
  auto install = [&](trace::Session s, std::string name, bool dirty) {
    auto p = prepare(std::move(s));
    if (p)
      prepared(load_generation, std::move(*p), std::move(name), dirty, std::nullopt);
    else
      prepared(load_generation, p.error(), std::move(name), dirty, std::nullopt);
  };
  if (auto* a = std::get_if<project::start::Autosave>(&first)) {
    // Name and flag are taken out first: the order in which arguments are evaluated is not fixed,
    // so reading them in the call that moves the session could find them gone.
    std::string name = a->session.name;
    const bool dirty = a->session.dirty;
    install(std::move(a->session), std::move(name), dirty);
  } else if (auto* p = std::get_if<project::start::Project>(&first)) {
    auto path = project::path_of(p->name);
    auto session = path ? trace::Session::try_read(*path) : std::unexpected(path.error());
    if (!session) {
      log.warn(fmt::format("{} not opened: {}", p->name, session.error()));
      return;
    }
    install(std::move(*session), p->name, false);
  } else if (auto* l = std::get_if<project::start::Legacy>(&first)) {
    // The legacy session gets its setup from the current settings, and goes in without a name and
    // marked dirty.
    l->session.setup = trace::Setup::of(engine_settings);
    install(std::move(l->session), "", true);
  }
}

void Owner::run_loop(Requests::Receiver& queue, std::stop_token stop) {
  audio::name_thread("engine");
  // Every command waits for this thread's turn; on busy cores, a shorter one comes sooner.
  audio::ask_short_turns();
  start_up();
  auto deadline = Clock::now() + PERIOD;
  for (;;) {
    if (auto r = queue.recv_until(deadline)) {
      // Shutdown is caught here, not in command(), because it must leave the loop and needs the
      // queue to drain it.
      if (auto* c = std::get_if<req::Command>(&*r);
          c && std::holds_alternative<proto::command::Shutdown>(c->command))
        return shutdown(c->target, queue);
      try {
        handle(std::move(*r));
      } catch (...) {
        log.error(fmt::format("request failed: {}", logging::exception_text(std::current_exception())));
      }
    }
    if (stop.stop_requested()) return shutdown(std::nullopt, queue);
    // Checked after a request too, so a steady stream of them cannot hold up the pass. The next
    // deadline counts from now: after a turn of 100 ms one pass runs and the next is due 33 ms
    // later, with no catching up.
    if (const auto now = Clock::now(); now >= deadline) {
      periodic(now);
      deadline = now + PERIOD;
    }
    publish(std::nullopt);
  }
}

void Owner::handle(Req r) {
  std::visit(
      [&](auto& q) {
        using Q = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<Q, req::Command>) {
          const auto target = q.target;
          try {
            command(std::move(q.command), target);
          } catch (...) {
            log.error(fmt::format("command failed: {}", logging::exception_text(std::current_exception())));
          }
          // Outside the try block, so whatever a failed command had already changed is still
          // published.
          publish(target);
        } else if constexpr (std::is_same_v<Q, req::Subscribe>) {
          // Pending changes go to the existing subscribers first. The state and the subscription
          // are then taken in the same turn, so the newcomer neither misses a change nor gets one
          // twice.
          publish(std::nullopt);
          q.reply.send({state(), changes.subscribe()});
        } else if constexpr (std::is_same_v<Q, req::Devices>) {
          devices(std::move(q.inputs), std::move(q.outputs));
        } else if constexpr (std::is_same_v<Q, req::Windowed>) {
          windowed(std::move(q.traces), q.generation);
        } else if constexpr (std::is_same_v<Q, req::Prepared>) {
          prepared(q.generation, std::move(q.result), std::move(q.name), q.dirty, q.target);
        } else if (q.autosave) {
          autosaved(q.error);
        } else {
          saved(q.name, q.revision, q.file_generation, q.error, q.target);
        }
      },
      r);
}

void Owner::devices(wire::DeviceGroups in, wire::DeviceGroups out) {
  auto& s = engine_settings;
  // The auto-pick takes a device of the audio host, never a link peer nobody chose.
  if (s.device.empty() && !in.empty() && in.front().first != wire::LINK_GROUP && !in.front().second.empty()) {
    s.host = in.front().first;
    s.device = in.front().second.front().id;
    s.device_name = in.front().second.front().name;
  }
  // Read after the auto-pick above, so a device chosen just now is the one looked up.
  const auto input = s.input_of(s.view);
  bool present = listed(in, input.host, input.device);
  if (s.view == settings::View::Transfer && !s.out_device.empty())
    present = present && listed(out, s.host, s.out_device);
  inputs = std::move(in);
  outputs = std::move(out);
  if (s.view == settings::View::Transfer) {
    if (run.lost && present && !analyzer) {
      if (client_connected()) {
        start();
        // Set after start(), which clears it. tick_transfer reads it to tell an automatic restart
        // from one that was asked for.
        link_restart = is_link(s);
      } else {
        forget("the device is back, no UI connected");
      }
    } else if (analyzer && !present) {
      drop_analyzer();
      run.lost = true;
      run.status = fmt::format("Waiting for {}", input.device_name);
      run.warning = true;
    }
    return;
  }
  if (!meter) {
    // Clearing the flag is enough: the next tick_spl starts the meter.
    if (run.lost && present) run.lost = false;
  } else if (!present) {
    meter.reset();
    run.lost = true;
    run.status = fmt::format("Waiting for {}", input.device_name);
    run.warning = true;
  } else if (meter->snapshot().running) {
    run.lost = false;
  } else {
    // The device is there but the meter is not running, so it is dropped and tick_spl builds a new
    // one on its next pass.
    meter.reset();
    run.lost = false;
  }
}

void Owner::periodic(Clock::time_point now) {
  if (engine_settings.view == settings::View::Spl)
    tick_spl(now);
  else
    tick_transfer(now);
  save_if_due(now);
}

void Owner::tick_spl(Clock::time_point now) {
  // After a loss the meter rests for GRACE, 2 s, and is then tried again if its device is still
  // listed. If it is not, run.lost stays set until devices() sees the device return.
  if (meter_lost_at && now - *meter_lost_at >= GRACE) {
    meter_lost_at.reset();
    const auto& in = engine_settings.spl_input;
    if (listed(inputs, in.host, in.device)) run.lost = false;
  }
  if (!meter && !run.lost) meter_start();
  std::optional<wire::MeterSnapshot> shot;
  if (meter) {
    shot = meter->snapshot();
    // shot is a copy, so the last status is still sent below although the meter is gone.
    if (shot->lost && !shot->running) {
      meter.reset();
      run.lost = true;
      run.status = shot->status;
      run.warning = shot->warning;
      meter_lost_at = now;
    }
  }
  frames_shown = shot.has_value();
  frames.send(std::make_shared<const proto::Frames>(proto::Frames{std::nullopt, std::move(shot)}));
}

void Owner::tick_transfer(Clock::time_point now) {
  auto& s = engine_settings;
  // Only a link run is retried on a timer; other lost runs wait for devices() to see their device
  // again. The timer is cleared first, so each loss gives one attempt.
  if (!analyzer && run.lost && is_link(s) && link_lost_at && now - *link_lost_at >= GRACE) {
    link_lost_at.reset();
    if (!client_connected()) {
      forget("a Brask Link run lost, no UI connected");
    } else if (listed(inputs, s.host, s.device)) {
      log.info("Brask Link run lost, starting again");
      start();
      link_restart = true;
    }
  }
  auto clear_frames = [&] {
    // The empty frames go out once, when a shown snapshot disappears, and not on every idle pass.
    if (!frames_shown) return;
    frames_shown = false;
    frames.send(std::make_shared<const proto::Frames>());
  };
  if (!analyzer) return clear_frames();
  // The analyzer's snapshot is copied only when it changed; most passes send the same one.
  // Versions are never reused, so a new run's first snapshot always counts as changed.
  if (auto fresh = analyzer->snapshot_since(live_version))
    live_frames = std::make_shared<const proto::Frames>(proto::Frames{std::move(*fresh), std::nullopt});
  const wire::Snapshot& shot = *live_frames->transfer;
  if (!shot.running && (shot.lost || shot.warning)) {
    // A link run that ends with its sample rate still 0 counts as lost only if it was an automatic
    // restart. So a first start that fails this way stays stopped, while a failed restart is tried
    // again after another 2 s.
    const bool lost = shot.lost && (!is_link(s) || shot.sample_rate != 0 || link_restart);
    if (lost && is_link(s))
      link_lost_at = now;
    else
      link_lost_at.reset();
    link_restart = false;
    // shot stays valid after this, since it refers into live_frames and not into the analyzer.
    analyzer.reset();
    run.running = false;
    run.finding = false;
    find_apply = {};
    run.lost = lost;
    run.status = shot.status;
    run.warning = shot.warning;
    return clear_frames();
  }
  // The first pass that sees a found delay notes the time, and the first pass at least 2 s later
  // sends the value found by then, not the earlier one. A pass without a found delay does not
  // restart the wait.
  if (find_apply.kind != FindApply::Kind::Off && shot.found_delay) {
    if (find_apply.kind == FindApply::Kind::Armed) {
      find_apply = {FindApply::Kind::Since, now};
    } else if (now - find_apply.since >= GRACE) {
      analyzer->send(analyzer::cmd::SetDelay{*shot.found_delay});
      find_apply = {};
    }
  }
  if (shot.running && shot.sample_rate != 0) {
    // Compared in samples, so a setting that rounds to the running delay keeps its exact value. At
    // 48000 Hz, 10 ms is 480 samples: a reported 480 changes nothing, while 485 sets delay_ms to
    // about 10.104.
    const auto expected = align::round_samples(double(shot.sample_rate) * s.delay_ms / 1000.0);
    if (static_cast<std::int64_t>(shot.delay_samples) != expected)
      s.delay_ms = static_cast<float>(1000.0 * double(shot.delay_samples) / shot.sample_rate);
  }
  frames_shown = true;
  frames.send(live_frames);
}

void Owner::save_if_due(Clock::time_point now) {
  if (!(autosave_due || settings_dirty)) return;
  // The first save goes out at once, later ones at least a second apart: a change 0.4 s after a
  // save waits for the first pass 0.6 s later. Changes in between share one write.
  if (saved_at && now - *saved_at < SAVE_INTERVAL) return;
  if (autosave_due) autosave();
  save_settings();
  saved_at = now;
}

// The order matters. Clients are told first, then the measuring threads end. The flush comes
// before the drain so that results of project writes already handed over can be picked up, and
// saved() handles them before the last autosave. Other requests still queued are dropped, and the
// second flush covers the final writes.
void Owner::shutdown(const std::optional<Target>& target, Requests::Receiver& queue) {
  log.info("shutdown asked");
  emit(target, proto::delta::Stopping{});
  analyzer.reset();
  meter.reset();
  writer.flush();
  while (auto r = queue.try_recv())
    if (auto* s = std::get_if<req::Saved>(&*r); s && !s->autosave)
      saved(s->name, s->revision, s->file_generation, s->error, s->target);
  autosave();
  save_settings();
  writer.flush();
  log.info("engine stopped");
}

}  // namespace engine::owner
