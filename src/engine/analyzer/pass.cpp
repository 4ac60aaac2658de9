// One pass of the analyzer thread: take the captured samples, pair them, feed the layers,
// accumulate, choose the status and publish the views.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "src/engine/analyzer/run.hpp"
#include "src/engine/capture/callback.hpp"
#include "src/engine/generator/render.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/logging/logging.hpp"

namespace engine::analyzer {
namespace {

const logging::Module log{"engine::analyzer"};

constexpr auto NOTE_SHOWS = std::chrono::seconds(10);
constexpr auto CLIP_SHOWS = std::chrono::seconds(2);

// The floor of 1e-9 makes silence -180 dB instead of minus infinity; 0.1 gives -20 dB. NaN needs
// its own test because std::max would return it, and since NaN never equals itself, publish would
// then see a change in every pass.
float level_db(float rms) { return 20.0f * std::log10(std::isnan(rms) ? 1e-9f : std::max(rms, 1e-9f)); }

double ms_of(double samples, std::uint32_t fs) { return samples / fs * 1000.0; }

}  // namespace

// Losses are checked before any sample is taken. After that the order matters: the streams are
// completed and aligned, then paired by the history, then fed to the layers, and only then do the
// searches, the accumulators and the status read the layers.
std::optional<Final> Run::pass() {
  // What the streams' error callbacks recorded since the last pass; they cannot log.
  capture::report_stream_errors(*dev_.input);
  if (dev_.output) generator::report_stream_errors(*dev_.output->errors);
  // A lost output ends the run only when it supplies the reference; with a reference from the
  // input, measuring goes on.
  if (dev_.output && p_.ref_internal && dev_.output->lost->load(std::memory_order_relaxed))
    return Final{"Output device lost", true, true};
  if (dev_.input->lost.load(std::memory_order_relaxed)) {
    // A failed link session is final, with lost false, so the engine does not try the run again as
    // it may for a lost device.
    if (dev_.input->link_failed.load(std::memory_order_relaxed))
      return Final{"Link session failed, start again", true, false};
    return Final{"Input device lost", true, true};
  }

  const std::uint64_t dropped = drain();
  if (dev_.tap) take_tap(dropped);
  if (p_.mic_invert)
    for (float& v : mic_) v = -v;
  watch_silence();

  const History::Step step = history_.append(mic_, ref_);
  if (step.paired_now)
    log.info("reference ahead of the mic at the first samples, dropped",
             {{"lead", step.lead}, {"lead_ms", ms_of(static_cast<double>(step.lead), fs_)}});
  if (step.repaired) log.info("one stream stood still for the whole window, pairing again");

  // Plans measured in the background are taken here, between frames, on this thread.
  if (const std::uint64_t shared = tf::plan::shared_count(); shared != plans_seen_) {
    plans_seen_ = shared;
    for (auto& layer : set_.layers) layer.take_best_plans();
  }
  // What each layer's push returned in this pass; zero keeps that layer out of its accumulator
  // and, for the first layer, leaves the views as they are.
  std::vector<std::size_t> counted(set_.layers.size());
  for (std::size_t i = 0; i < set_.layers.size(); ++i) counted[i] = set_.layers[i].push(step.mic, step.ref);
  tracker_.count(mic_.size());

  const auto now = Clock::now();
  // A sine carries no delay: neither search runs while one plays.
  const bool sine = dev_.generator() && signal_ == wire::Signal::Sine;
  if (sine && search_.finding) {
    note_ = TimedNote{"Sine carries no delay information; use noise or a sweep", now};
    search_.finding = search_.requested = false;
  } else if (search_.finding) {
    search(now);
  }

  // Only layers whose average has filled are added, so the unsettled start after a reset stays out
  // of the long-term result. While the tracker has something pending, nothing is added at all.
  if (accumulate_ && !tracker_.pending())
    for (std::size_t i = 0; i < set_.layers.size(); ++i)
      if (counted[i] > 0 && set_.layers[i].frames >= set_.layers[i].avg_frames)
        set_.accumulators[i].add(set_.layers[i], counted[i]);

  if (!sine) track(now);
  take_peaks(now);

  // The reference points into last_status_ and holds until the next call of status. The coherence
  // it was chosen from is that of the previous view build, since the new views are built further
  // down.
  const Status& chosen = status(now);
  const auto& first = set_.layers.front();
  // A change of cycles redraws at once from the spectra already held. Before the first frame there
  // is nothing to redraw, and the flag stays set until there is.
  const bool rebuild = counted.front() > 0 || (cycles_changed_ && first.frames >= 1);
  if (!rebuild) {
    publish(chosen, nullptr);
    return std::nullopt;
  }
  cycles_changed_ = false;
  Views views = build_views(set_, accumulate_, cycles_, p_.cal, fs_);
  coherence_ = views.coherence;
  publish(chosen, &views);
  return std::nullopt;
}

// Takes what the input captured since the last pass; returns the input's dropped frames.
std::uint64_t Run::drain() {
  mic_.clear();
  ref_.clear();
  std::uint64_t holes = 0;
  {
    std::lock_guard lock(dev_.input->lock);
    // Swapping with the emptied vectors keeps the lock short and hands the input buffers that keep
    // their capacity, so no samples are copied here.
    mic_.swap(dev_.input->mic);
    if (!dev_.tap) ref_.swap(dev_.input->reference);
    holes = dev_.input->gap.exchange(0);
  }
  // Samples around missing frames are not continuous: the whole take goes.
  if (holes != 0) {
    mic_.clear();
    ref_.clear();
  }
  const std::uint64_t dropped = dev_.input->dropped.exchange(0);
  if (dropped != 0) log.info("input callback dropped samples", {{"dropped", dropped}});
  // Called with zero holes too, because a clean take that holds samples is what ends an outage.
  count_missing_frames(holes, !mic_.empty());
  return dropped;
}

void Run::count_missing_frames(std::uint64_t holes, bool had_samples) {
  if (holes == 0) {
    if (link_missing_ && had_samples) {
      log.info("Brask Link frames clean again", {{"total", missing_total_}});
      link_missing_ = false;
    }
    return;
  }
  // The total stops at UINT64_MAX instead of wrapping: with room for 5 more, 10 holes set it to
  // the maximum.
  missing_total_ = holes > UINT64_MAX - missing_total_ ? UINT64_MAX : missing_total_ + holes;
  if (!link_missing_)
    log.info("Brask Link frames missing, layers reset until clean frames come",
             {{"holes", holes}, {"total", missing_total_}});
  // Averages and long-term sums both restart, but each layer keeps its delay, which missing frames
  // do not change. This repeats for every take with holes, while the log line appears only at the
  // first.
  clear_accumulators();
  for (auto& layer : set_.layers) layer.reset(layer.delay);
  accumulating_since_ = Clock::now();
  note_ = TimedNote{
      fmt::format("Link: {} frames missing ({} this run), measurement restarted", holes, missing_total_),
      Clock::now()};
  link_missing_ = true;
}

// The generator's own samples as the reference, with zeros where either side lost some so
// the two streams stay aligned.
void Run::take_tap(std::uint64_t input_dropped) {
  {
    std::lock_guard lock(dev_.tap->lock);
    // drain left ref_ empty because a tap exists, so the swap also empties the tap's buffer.
    ref_.swap(dev_.tap->samples);
  }
  // The zeros stand in for samples lost before this take: 480 dropped samples put 480 zeros in
  // front, and the later ones keep their place against the other stream.
  if (input_dropped != 0) mic_.insert(mic_.begin(), input_dropped, 0.0f);
  // Dereferencing the output needs no check, as open_devices returns a tap only together with a
  // local output.
  const std::uint64_t tap_dropped = dev_.output->tap_dropped->exchange(0);
  if (tap_dropped != 0) {
    log.info("output tap dropped samples", {{"tap_dropped", tap_dropped}});
    ref_.insert(ref_.begin(), tap_dropped, 0.0f);
  }
}

void Run::watch_silence() {
  // std::all_of is true for an empty range, so a pass without samples must neither extend nor end
  // the run of zeros.
  if (mic_.empty()) return;
  if (std::all_of(mic_.begin(), mic_.end(), [](float v) { return v == 0.0f; })) {
    zero_run_ += mic_.size();
    return;
  }
  // The gap is counted in whole takes: zeros at the start of the take that ends it are left out.
  // 48000 zeros at 48 kHz are logged as 1000 ms.
  if (zero_run_ != 0) {
    log.info("input gap", {{"gap_ms", ms_of(static_cast<double>(zero_run_), fs_)}});
    zero_run_ = 0;
  }
}

const Status& Run::status(Clock::time_point now) {
  const auto& first = set_.layers.front();
  StatusFacts f;
  f.setup = setup_;
  f.generator_off = p_.ref_internal && signal_ == wire::Signal::Off;
  if (clip_ && now - clip_->at <= CLIP_SHOWS) f.clip = clip_->text;
  if (note_ && now - note_->at <= NOTE_SHOWS) f.note = note_->text;
  f.baseline = tracker_.baseline();
  f.finding_requested = search_.requested;
  f.fs = fs_;
  f.clock_ppm = tracker_.clock_ppm();
  f.averaged = first.frames >= 1;
  f.ref_internal = p_.ref_internal;
  f.mic_db = level_db(first.mic_rms);
  f.ref_db = level_db(first.ref_rms);
  f.finding = search_.finding;
  f.acausal = first.acausal;
  f.frames = first.frames;
  f.avg_frames = first.avg_frames;
  f.accumulating = accumulate_;
  // The text shows whole seconds only.
  f.accumulated_for = std::chrono::floor<std::chrono::seconds>(now - accumulating_since_);
  f.coherence = coherence_;
  // The shift in samples as milliseconds: 48 samples at 48 kHz are 1 ms.
  f.drift_ms = static_cast<float>(set_.accumulators.front().shift) / static_cast<float>(fs_) * 1000.0f;
  // The text is formatted only when a fact differs. This works because the facts are coarse where
  // they can be: an unrounded accumulating time would differ in every pass and defeat the
  // comparison.
  if (!last_status_ || last_status_->first != f) last_status_.emplace(f, status_of(f));
  return last_status_->second;
}

// Writes all fields under one lock, so a reader never sees curves from one pass with the status of
// another. The vectors are moved out of views, which the caller must not read afterwards.
void Run::publish(const Status& status, Views* views) {
  const auto& first = set_.layers.front();
  std::lock_guard lock(snapshot_.lock);
  wire::Snapshot& s = snapshot_.value;
  // Most passes change nothing a reader sees: the version moves only when something did.
  bool changed = views != nullptr;
  auto put = [&changed]<class T>(T& field, const T& value) {
    if (field == value) return;
    field = value;
    changed = true;
  };
  if (views) {
    s.points = std::move(views->points);
    s.ir = std::move(views->ir);
    s.ir_ms = views->ir_ms;
    s.arrivals = std::move(views->arrivals);
    s.spectrum = std::move(views->spectrum);
    s.harmonics = std::move(views->harmonics);
    // With accumulation off the snapshot keeps the last accumulated curve and its fill.
    if (accumulate_) {
      s.accumulated = std::move(views->accumulated);
      s.fill = views->fill;
    }
  }
  put(s.accumulating, accumulate_);
  put(s.frame, std::uint64_t{first.size});
  put(s.delay_samples, std::uint64_t{first.delay});
  put(s.found_delay, search_.found);
  put(s.found_quality, search_.best_quality);
  put(s.frames, std::uint64_t{first.frames});
  put(s.mic_db, level_db(first.mic_rms));
  put(s.ref_db, level_db(first.ref_rms));
  put(s.status, status.text);
  put(s.warning, status.warning);
  if (changed) snapshot_.version = fresh_version();
}

}  // namespace engine::analyzer
