// The analyzer thread: opening, the loop of commands and passes, and the final status.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <type_traits>

#include "audio/thread.hpp"
#include "src/engine/analyzer/run.hpp"
#include "src/engine/link/open.hpp"
#include "src/engine/tf/samples.hpp"
#include "src/logging/logging.hpp"

namespace engine::analyzer {
namespace {

const logging::Module log{"engine::analyzer"};

constexpr auto PASS_PAUSE = std::chrono::milliseconds(20);

// round(max(ms, 0) / 1000 x fs), halves away from zero; NaN counts as 0.
std::size_t delay_samples(float ms, std::uint32_t fs) {
  const float secs = std::isnan(ms) ? 0.0f : std::max(ms, 0.0f) / 1000.0f;
  return tf::whole_samples(std::round(secs * static_cast<float>(fs)));
}

// The stop token matters only while the devices open; once the loop runs, it ends through a
// command or through a pass that returns a final status.
std::optional<Final> run_until_end(Params params, Commands::Receiver& commands, SharedSnapshot& snapshot,
                                   const std::stop_token& stop) {
  auto devices = open_devices(params, stop);
  if (!devices) {
    if (!devices.error()) return std::nullopt;  // given up while opening: nobody waits for a word
    return Final{devices.error()->status, true, devices.error()->lost};
  }
  const std::uint32_t fs = devices->rate;
  // Everything that reads params and devices comes before both are moved into the run below.
  const Shape shape = shape_of(devices->generator(), params.signal, fs, params.sweep_secs);
  if (auto end = too_long(shape, fs)) return end;
  LayerSet layers = build_layers(shape, params.signal, fs, params.sweep_secs, params.average_secs,
                                 params.coherence_threshold);
  Run run(std::move(params), std::move(*devices), std::move(layers), snapshot);
  set(snapshot, [&](wire::Snapshot& s) { s.sample_rate = fs; });
  for (;;) {
    // The queue is emptied before each pass, so a pass works with the newest settings, and a
    // command waits for about one pause and one pass at most.
    while (auto command = commands.try_recv())
      if (auto end = run.apply(*command)) return end;
    std::this_thread::sleep_for(PASS_PAUSE);
    if (auto end = run.pass()) return end;
  }
}

}  // namespace

std::optional<Final> too_long(const Shape& shape, std::uint32_t fs) {
  // The noise layers have no period to limit. The bound is in samples, so the longest sweep
  // shrinks as the rate grows: about 87 s at 48 kHz, about 43 s at 96 kHz.
  if (!shape.single || shape.period <= MOST_SWEEP_SAMPLES) return std::nullopt;
  return Final{fmt::format("Sweep too long to analyse at {} Hz, pick a shorter one", fs), true, false};
}

// Members are initialized in the order run.hpp declares them, and several depend on it: fs_ reads
// dev_, history_ reads set_ and fs_, and the last two clocks copy accumulating_since_.
Run::Run(Params params, Devices devices, LayerSet set, SharedSnapshot& snapshot)
    : p_(std::move(params)),
      dev_(std::move(devices)),
      snapshot_(snapshot),
      fs_(dev_.rate),
      set_(std::move(set)),
      history_(history_length(set_.shape, fs_)),
      accumulate_(p_.accumulate),
      cycles_(p_.cycles),
      signal_(p_.signal),
      accumulating_since_(Clock::now()),
      tracker_(fs_),
      last_search_(accumulating_since_),
      last_track_(accumulating_since_) {
  // Differing rates do not stop the run; the text is handed to the status with every pass.
  if (dev_.output && p_.ref_internal && dev_.output->rate != fs_)
    setup_ = fmt::format("Output runs at {} Hz, input at {} Hz", dev_.output->rate, fs_);
  // These buffers are swapped with the input's in drain, so they need the same room for a stream
  // to fill them without allocating.
  mic_.reserve(std::size_t(fs_) * capture::reserved_seconds);
  ref_.reserve(std::size_t(fs_) * capture::reserved_seconds);
  reset_layers(delay_samples(p_.delay_ms, fs_));
}

void Run::reset_layers(std::size_t delay) {
  for (auto& layer : set_.layers) layer.reset(delay);
}

void Run::clear_accumulators() {
  for (auto& acc : set_.accumulators) acc.clear();
}

// Runs on the analyzer thread between passes, so it may rebuild the layers without a lock. The
// command is taken by mutable reference because a snapshot's name is moved out of it.
std::optional<Final> Run::apply(Cmd& command) {
  return std::visit(
      [&](auto& c) -> std::optional<Final> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::FindDelay>) {
          search_.start();
        } else if constexpr (std::is_same_v<C, cmd::CancelFind>) {
          search_.stop();
        } else if constexpr (std::is_same_v<C, cmd::Generator>) {
          {
            // The four values are replaced together under the lock, so whatever plays the signal
            // cannot read a mix of old and new.
            std::lock_guard lock(dev_.gen->lock);
            dev_.gen->params = {c.sine_hz, c.sweep_secs, c.gen_db, c.signal};
          }
          signal_ = c.signal;
          // With nothing playing, the shape does not follow the signal and the present layers
          // stay.
          if (!dev_.generator()) return std::nullopt;
          const Shape shape = shape_of(true, c.signal, fs_, c.sweep_secs);
          if (auto end = too_long(shape, fs_)) return end;
          if (shape != set_.shape) {
            // Read before set_ is replaced, so the delay survives the new layers. The accumulators
            // are new as well and start empty.
            const std::size_t delay = set_.layers.front().delay;
            set_ = build_layers(shape, c.signal, fs_, c.sweep_secs, p_.average_secs, p_.coherence_threshold);
            reset_layers(delay);
            history_.set_length(history_length(shape, fs_));
            tracker_.forget_pending();
            accumulating_since_ = Clock::now();
          } else if (shape.single) {
            // An equal shape can still hide another signal: a chirp and a sweep with the same
            // period need the same layer but may differ in where the harmonics lie.
            set_.layers.front().harmonic_offsets = harmonic_offsets(c.signal, fs_, c.sweep_secs);
          }
        } else if constexpr (std::is_same_v<C, cmd::Outputs>) {
          // A local output keeps its channels for the whole run; changing them restarts it. A
          // link plays on whichever of its channels are listed now.
          if (dev_.link_outs) dev_.link_outs->store(link::output_mask(c.channels, dev_.link_takes));
        } else if constexpr (std::is_same_v<C, cmd::SetDelay>) {
          // All averages were formed at the old delay and cannot be mixed with frames at the new
          // one, so layers, accumulators and tracker start over. A running search is ended as
          // well.
          reset_layers(tf::whole_samples(static_cast<double>(c.samples)));
          clear_accumulators();
          accumulating_since_ = Clock::now();
          tracker_.clear();
          search_.stop();
        } else if constexpr (std::is_same_v<C, cmd::Accumulate>) {
          // Switching only opens or closes the intake: the sums are kept, so switching back on
          // continues them, although the displayed time starts from zero.
          accumulate_ = c.on;
          accumulating_since_ = Clock::now();
        } else if constexpr (std::is_same_v<C, cmd::ClearAccumulated>) {
          clear_accumulators();
          // With accumulation off the running averages are what can be restarted, so they are
          // reset at their present delay.
          if (!accumulate_)
            for (auto& layer : set_.layers) layer.reset(layer.delay);
          accumulating_since_ = Clock::now();
        } else if constexpr (std::is_same_v<C, cmd::Cycles>) {
          // NaN is tested first because std::max(NaN, 0) would return NaN.
          cycles_ = std::isnan(c.cycles) ? 0.0f : std::max(c.cycles, 0.0f);
          cycles_changed_ = true;
        } else if constexpr (std::is_same_v<C, cmd::Snap>) {
          c.reply.set_value(capture(set_, accumulate_, std::move(c.name), fs_, set_.layers.front().delay,
                                    p_.cal, p_.coherence_threshold));
        } else {
          // Adding a command type without a branch above fails to compile here instead of stopping
          // the run.
          static_assert(std::is_same_v<C, cmd::Stop>);
          return Final{"Stopped", false, false};
        }
        return std::nullopt;
      },
      command);
}

// The body of the analyzer thread. The final status is written after the command queue is gone, so
// once a reader sees running as false, no command is taken any more.
void run(Params params, Commands::Receiver commands, SharedSnapshot& snapshot, std::stop_token stop) {
  audio::name_thread("analyzer");
  std::optional<Final> end;
  // Whatever ends the thread, the run must not stay shown as running.
  try {
    end = run_until_end(std::move(params), commands, snapshot, stop);
  } catch (const std::exception& e) {
    log.error("analyzer thread failed", {{"e", e.what()}});
    // lost stays false, so an unexpected failure does not make the engine try the run again.
    end = Final{"Input stream failed, start again", true, false};
  } catch (...) {
    log.error("analyzer thread failed");
    end = Final{"Input stream failed, start again", true, false};
  }
  { auto ended = std::move(commands); }  // the queue's end: what is sent from now on is dropped
  // Empty only when the run was given up while opening; the snapshot is then left untouched.
  if (!end) return;
  set(snapshot, [&](wire::Snapshot& s) {
    s.status = end->status;
    s.warning = end->warning;
    s.running = false;
    s.lost = end->lost;
  });
}

}  // namespace engine::analyzer
