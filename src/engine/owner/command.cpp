// One branch per client command. A command never fails the engine: what cannot be done is
// told to the issuing client alone as a notice, or shown in the run status.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <system_error>

#include "api/client/product.hpp"
#include "src/engine/align/samples.hpp"
#include "src/engine/miccal/folder.hpp"
#include "src/engine/miccal/miccal.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/engine/project/folder.hpp"
#include "src/engine/project/names.hpp"
#include "src/logging/logging.hpp"
#include "src/proto/apply_edit.hpp"
#include "src/proto/framing.hpp"

namespace engine::owner {

namespace {

const logging::Module log{"engine::owner"};

// Names shown for traces, sources and positions are cut to this many characters.
constexpr std::size_t MOST_NAME_CHARS = 120;
constexpr float MOST_DELAY_MS = 500.0f;
// Room in a State line for everything but the traces.
constexpr std::size_t STATE_HEADROOM = 1u << 20;

// The first `n` characters (UTF-8 code points) of `text`.
std::string cut_chars(std::string text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) aren't counted, so the cut falls on the first byte of a
    // character: with n = 2, "aéb" is cut at byte 3, after the two bytes of "é".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n) {
      text.resize(i);
      break;
    }
  }
  return text;
}

using Opt = std::optional<Target>;

}  // namespace

std::string cut_name(std::string text) { return cut_chars(std::move(text), MOST_NAME_CHARS); }

namespace {

// The visitor behind Owner::command, with one overload per command type. It holds only references
// and lives for a single visit. Refusals return early with a notice to the target.
struct Dispatch {
  Owner& o;
  const Opt& target;

  // The client sends a whole settings record, so whatever it may not change this way is put back
  // from the current one before the record is applied: the delay, which has its own command, a
  // chosen device that arrives empty, and a new calibration pick that isn't in the library.
  void operator()(proto::command::SetSettings& c) {
    auto n = std::move(c.settings);
    const auto& cur = o.engine_settings;
    n.delay_ms = cur.delay_ms;
    if (n.device.empty() && !cur.device.empty()) {
      n.host = cur.host;
      n.device = cur.device;
      n.device_name = cur.device_name;
    }
    if (n.spl_input.device.empty() && !cur.spl_input.device.empty()) n.spl_input = cur.spl_input;
    for (auto view : {settings::View::Transfer, settings::View::Spl}) {
      auto in = n.input_of(view);
      const auto old = cur.input_of(view).mic_cal_path;
      // A pick that stays the same isn't looked up, so one already in use outside the library,
      // such as an absolute path, survives other settings changes. Clearing the pick is accepted
      // too.
      if (in.mic_cal_path == old || in.mic_cal_path.empty()) continue;
      const auto library = miccal::list();
      if (std::find(library.begin(), library.end(), in.mic_cal_path) != library.end()) continue;
      log.warn("a calibration outside the library refused", {{"pick", in.mic_cal_path}});
      in.mic_cal_path = old;
      n.set_input(view, std::move(in));
    }
    n.sanitize();
    o.settings(std::move(n));
    // Unchanged: only the issuer hears of it, so no other client's copy (perhaps ahead with an
    // edit of its own in flight) is overwritten by a record it already had.
    if (o.engine_settings == o.published.settings)
      o.emit(target, proto::delta::Settings{o.engine_settings}, true);
  }
  void operator()(proto::command::Start&) { o.start(); }
  void operator()(proto::command::Stop&) { o.stop(); }
  void operator()(proto::command::FindDelay&) {
    if (!o.analyzer) return;
    o.find_apply = {};
    o.run.finding = true;
    o.analyzer->send(analyzer::cmd::FindDelay{});
  }
  void operator()(proto::command::CancelFind&) {
    // Cleared before the analyzer is looked for, so the run stops saying it is finding even when
    // there is no analyzer to tell.
    o.run.finding = false;
    o.find_apply = {};
    if (o.analyzer) o.analyzer->send(analyzer::cmd::CancelFind{});
  }
  void operator()(proto::command::AcceptFind&) {
    o.run.finding = false;
    o.find_apply = {};
    if (!o.analyzer) return;
    // With nothing found yet the search ends all the same: the run no longer says it is finding.
    if (auto found = o.analyzer->snapshot().found_delay)
      o.analyzer->send(analyzer::cmd::SetDelay{*found});
    else
      o.analyzer->send(analyzer::cmd::CancelFind{});
  }
  void operator()(proto::command::SetDelay& c) {
    // NaN is handled apart because clamp's comparisons are false for it and would let it through
    // to the conversion to samples.
    const float ms = std::isnan(c.ms) ? 0.0f : std::clamp(c.ms, 0.0f, MOST_DELAY_MS);
    // Without an analyzer the delay is only kept in the settings, in milliseconds.
    if (!o.analyzer) {
      o.engine_settings.delay_ms = ms;
      return;
    }
    std::uint32_t rate = o.analyzer->snapshot().sample_rate;
    // The analyzer takes the delay in samples, so a rate is needed even while its snapshot still
    // reports 0. At 48000 Hz, 10 ms becomes 480 samples.
    if (rate == 0) rate = o.engine_settings.sample_rate;
    const auto samples = align::round_samples(double(ms) / 1000.0 * rate);
    o.analyzer->send(analyzer::cmd::SetDelay{static_cast<std::uint64_t>(std::max<std::int64_t>(samples, 0))});
  }
  void operator()(proto::command::ClearAccumulated&) {
    if (o.analyzer) o.analyzer->send(analyzer::cmd::ClearAccumulated{});
  }
  void operator()(proto::command::ResetMeter&) {
    if (o.meter) o.meter->send(meter::cmd::Reset{});
  }
  // Waits for the analyzer's answer on the calling thread, for at most SNAP_WAIT. A capture that
  // fails leaves the earlier one in place.
  void operator()(proto::command::Snap&) {
    if (!o.analyzer) return;
    std::promise<trace::Trace> reply;
    auto answer = reply.get_future();
    o.analyzer->send(analyzer::cmd::Snap{std::move(reply), ""});
    try {
      // If the analyzer drops the promise unanswered, get() throws a broken promise error, which
      // ends in the same handler as the timeout.
      if (answer.wait_for(SNAP_WAIT) != std::future_status::ready) throw std::runtime_error("timed out");
      o.snap = answer.get();
      o.run.pending = true;
    } catch (const std::exception& e) { log.info(fmt::format("capture not answered: {}", e.what())); }
    if (o.engine_settings.stop_on_capture) o.stop();
  }
  void operator()(proto::command::Store& c) {
    if (!o.snap) return o.notice(target, "Nothing captured, press Enter again");
    const auto& sources = o.project.sources;
    if (std::find(sources.begin(), sources.end(), c.source) == sources.end())
      return o.notice(target, fmt::format("There is no source \"{}\"", c.source));
    // Every client receives all traces in one State line: refuse the trace that would take
    // that line past what a client reads, estimating each stored trace at this one's size.
    const auto encoded = kvn::to_compact(o.snap->wire());
    const std::size_t per_trace = encoded ? encoded->size() : 0;
    // With 9 stored traces and 100000 bytes for this one, the estimate is 10 * 100000 + 1048576 =
    // 2048576 bytes, which must not exceed proto::max_line.
    if (!encoded || (o.project.traces.size() + 1) * per_trace + STATE_HEADROOM > proto::max_line)
      return o.notice(target, "The project is too large for another trace");
    // The checks that can refuse the store all come before this move, so a refused capture stays
    // held and can be stored again.
    trace::Trace t = std::move(*o.snap);
    o.snap.reset();
    o.run.pending = false;
    if (!c.name.empty()) {
      t.name = cut_name(c.name);
    } else {
      // Unnamed traces are numbered by source and position together: the first from "Mic" at a
      // position is called "Mic", the next one there "Mic 2".
      const auto k = std::count_if(
          o.project.traces.begin(), o.project.traces.end(),
          [&](const trace::Trace& x) { return x.source == c.source && x.position == o.project.position; });
      t.name = k == 0 ? c.source : fmt::format("{} {}", c.source, k + 1);
    }
    t.source = c.source;
    t.position = o.project.position;
    t.id = o.next_id++;
    t.windowed = trace::windowed(t, o.engine_settings.cycles);
    t.rebuild_points();
    // Made before the trace is moved into the project, since the delta sent to the clients needs a
    // copy of its own.
    trace::Trace wire = t.wire();
    proto::add_trace(o.project, std::move(t));
    o.mark_unsaved();
    o.emit(target, proto::delta::TraceAdded{std::move(wire)});
  }
  void operator()(proto::command::Discard&) {
    o.snap.reset();
    o.run.pending = false;
  }
  void operator()(proto::command::Edit& c) {
    // Limits are applied before the edit, so the project and the delta sent out carry the same
    // values. An edit that proto::edit turns down sends nothing.
    proto::hold_to_limits(c.edit);
    if (!proto::edit(o.project, c.edit)) return;
    // A change of position is autosaved but doesn't mark the project as unsaved or raise its
    // revision.
    if (std::holds_alternative<proto::edits::Position>(c.edit))
      o.autosave_due = true;
    else
      o.mark_unsaved();
    o.emit(target, proto::delta::Edit{std::move(c.edit)});
  }
  void operator()(proto::command::New&) {
    // A new project goes through the same load path as an opened one, as a session given only the
    // setup of the current engine settings.
    trace::Session s;
    s.setup = trace::Setup::of(o.engine_settings);
    o.load(load::Given{std::move(s)}, target);
  }
  void operator()(proto::command::Open& c) { o.load(load::Open{std::move(c.name)}, target); }
  void operator()(proto::command::Save&) {
    if (o.file.name.empty()) return o.notice(target, "Give the project a name first (Save As)");
    o.save_as(o.file.name, target);
  }
  void operator()(proto::command::SaveAs& c) { o.save_as(c.name, target); }
  void operator()(proto::command::Rename& c) {
    auto to = project::project_name(c.to);
    if (!to) return o.notice(target, to.error());
    auto from_path = project::path_of(c.from);
    if (!from_path) return o.notice(target, from_path.error());
    auto to_path = project::path_of(*to);
    if (!to_path) return o.notice(target, to_path.error());
    // Flushed ahead of the rename, so that a write still waiting for the old path doesn't come
    // after it.
    o.writer.flush();
    std::error_code ec;
    // An existing target stops the rename unless it is the same project under another spelling, as
    // when "demo" becomes "Demo".
    if (std::filesystem::exists(*to_path, ec) && !project::same_project(c.from, *to))
      return o.notice(target, fmt::format("There is a project \"{}\" already", *to));
    // The new path of a rename that changes only letter case is the old file; name it anew.
    auto new_path = to_path->parent_path() / (*to + ".kvproject");
    std::filesystem::rename(*from_path, new_path, ec);
    if (ec) return o.notice(target, fmt::format("\"{}\" not renamed: {}", c.from, ec.message()));
    // When the open project is the one renamed, its name follows the file, so that a later Save
    // goes to the new name.
    if (!o.file.name.empty() && project::same_project(o.file.name, c.from)) {
      o.file.name = *to;
      o.rename = {c.from, *to};
      o.autosave_due = true;
    }
    o.projects = project::list();
  }
  void operator()(proto::command::Delete& c) {
    // Notices name the text as names are shown: it may be of any length.
    const auto not_deleted = [&](const std::string& why) {
      o.notice(target, fmt::format("\"{}\" not deleted: {}", cut_name(c.name), why));
      // Listed again on failure too, as the file may have gone since the last listing.
      o.projects = project::list();
    };
    // The name is judged on its bytes first, as Save As does: comparing it with the open
    // project's name would convert all of a huge text.
    if (auto valid = project::path_of(c.name); !valid) return not_deleted(valid.error());
    if (!o.file.name.empty() && project::same_project(o.file.name, c.name))
      return o.notice(target, "The open project can't be deleted");
    o.writer.flush();
    // Resolved again after the flush, so the path fits the folder as the flush left it.
    auto path = project::path_of(c.name);
    if (!path) return not_deleted(path.error());
    std::error_code ec;
    // remove() returns false without an error when there was no such file; that case is made an
    // error so the client hears of it.
    if (!std::filesystem::remove(*path, ec) && !ec)
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return not_deleted(ec.message());
    log.info("project deleted", {{"name", cut_name(c.name)}});
    o.projects = project::list();
  }
  void operator()(proto::command::Import& c) {
    o.load(load::Import{std::move(c.name), std::move(c.data)}, target);
  }
  void operator()(proto::command::Export&) {}
  void operator()(proto::command::AddMicCal& c) {
    // The stored name can differ from the one asked for: if "mic.txt" already holds another text,
    // this one may become "mic 2.txt". The settings below must therefore use the returned name.
    auto name = miccal::add(c.name, c.text);
    if (!name) return o.notice(target, name.error());
    log.info("mic calibration added", {{"name", *name}});
    o.mic_cals = miccal::list();
    auto n = o.engine_settings;
    const auto view = c.spl ? settings::View::Spl : settings::View::Transfer;
    auto in = n.input_of(view);
    in.mic_cal_path = *name;
    n.set_input(view, std::move(in));
    o.settings(std::move(n));
  }
  void operator()(proto::command::RemoveMicCal& c) {
    auto folder = miccal::library_folder();
    if (!folder) return o.notice(target, "no config folder");
    const auto& name = c.name;
    // Only a plain name passes, so the joined path is an entry directly in the library folder:
    // ".." fails on its leading dot and "a/b" on its separator. load() holds library names to the
    // same rule.
    if (name.empty() || name.front() == '/' || name.front() == '.' ||
        name.find_first_of("/\\") != std::string::npos)
      return o.notice(target, fmt::format("\"{}\" is not in the calibration library", name));
    std::error_code ec;
    if (!std::filesystem::remove(*folder / name, ec) && !ec)
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return o.notice(target, fmt::format("\"{}\" not removed: {}", name, ec.message()));
    log.info("mic calibration removed", {{"name", name}});
    o.mic_cals = miccal::list();
    auto n = o.engine_settings;
    // Both views may use the removed file, so each is checked and a matching pick cleared;
    // otherwise the settings would go on naming a file that is gone.
    for (auto view : {settings::View::Transfer, settings::View::Spl}) {
      auto in = n.input_of(view);
      if (in.mic_cal_path != name) continue;
      in.mic_cal_path.clear();
      n.set_input(view, std::move(in));
    }
    o.settings(std::move(n));
  }
  void operator()(proto::command::Shutdown&) {}
};

}  // namespace

// Sets the flag in the published copy as well, so comparing the two finds no difference in it. The
// revision goes up on each call, even when the project is already unsaved, so an equal revision
// means no such change came between.
void Owner::mark_unsaved() {
  file.dirty = true;
  published.file.dirty = true;
  ++revision;
  autosave_due = true;
}

// The command is taken by value because the branches move names, settings and data out of it.
void Owner::command(proto::Command c, const std::optional<Target>& target) {
  std::visit(Dispatch{*this, target}, c);
}

}  // namespace engine::owner
