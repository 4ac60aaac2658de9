// The meter thread: opening the input, the loop of commands and passes, and the final status.
#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "audio/thread.hpp"
#include "src/engine/capture/open.hpp"
#include "src/engine/meter/analysis.hpp"
#include "src/engine/meter/leq.hpp"
#include "src/engine/meter/meter.hpp"
#include "src/logging/logging.hpp"

namespace engine::meter {
namespace {

const logging::Module log{"engine::meter"};

using Clock = std::chrono::steady_clock;

// Rest between passes, skipped after a pass that found commands.
constexpr auto PASS_PAUSE = std::chrono::milliseconds(10);
// Just below full scale, so a sample need not reach exactly 1.0 to count.
constexpr float CLIP_LEVEL = 0.999f;
constexpr auto CLIP_SHOWS = std::chrono::seconds(2);
constexpr std::string_view LINK_HOST = "Brisel";

// Runs the change under the view's lock, so callers prepare costly values beforehand.
template <class Change>
void set(SharedSnapshot& shared, Change&& change) {
  std::lock_guard lock(shared.lock);
  change(shared.value);
}

// The analysis holds a window longer than the buckets it keeps to them; the log says so.
LeqWindows windows_of(std::uint32_t short_secs, std::uint32_t long_secs) {
  for (std::uint32_t secs : {short_secs, long_secs})
    if (secs > LEQ_MOST_SECS)
      log.info("LAeq window held to the hour of buckets kept", {{"secs", secs}, {"held", LEQ_MOST_SECS}});
  // Returned as asked: the holding to 3600 s happens in Analysis::set_windows().
  return {short_secs, long_secs};
}

// Whole seconds since the newest clipped sample below the hold time.
bool clipping(const std::optional<Clock::time_point>& clip, Clock::time_point now) {
  // The cast drops fractions: 1.9 s counts as 1 and still shows, 2.0 s does not. Before the first
  // clip the optional is empty and the answer is false.
  return clip && std::chrono::duration_cast<std::chrono::seconds>(now - *clip) < CLIP_SHOWS;
}

// Applies one command; false when it ends the thread.
bool apply(Cmd& command, Analysis& analysis) {
  return std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::Reset>) {
          analysis.reset();
        } else if constexpr (std::is_same_v<C, cmd::Response>) {
          analysis.set_response(c.response);
        } else if constexpr (std::is_same_v<C, cmd::Leq>) {
          analysis.set_windows(windows_of(c.short_secs, c.long_secs));
        } else if constexpr (std::is_same_v<C, cmd::PeakDecay>) {
          analysis.set_peak_decay(c.db_per_sec);
        } else {
          // A command type added to Cmd without a branch above fails to compile here instead of
          // silently ending the thread.
          static_assert(std::is_same_v<C, cmd::Stop>);
          return false;
        }
        return true;
      },
      command);
}

// A link device is the transfer view's input; the meter reads a local interface only.
std::expected<capture::Opened, std::string> open_input(const Params& p) {
  if (p.host == LINK_HOST)
    return std::unexpected(
        "the SPL meter reads an audio device; a Brisel link measures in the transfer view");
  return capture::open(p.host, p.device, p.mic_channel, std::nullopt, p.sample_rate);
}

void meter(Params params, Commands::Receiver& commands, SharedSnapshot& snapshot) {
  auto opened = open_input(params);
  if (!opened) {
    log.error(fmt::format("meter input open failed: {}", opened.error()));
    set(snapshot, [&](wire::MeterSnapshot& s) {
      // Clearing running also tells Ended that this was an orderly end, so the message stays.
      s.status = fmt::format("Cannot open input: {}", opened.error());
      s.warning = true;
      s.running = false;
    });
    return;
  }
  capture::Shared& input = *opened->shared;
  const float fs = static_cast<float>(opened->rate);
  // Built with the rate the input really opened at, which may differ from the one requested; hop
  // length in seconds and smoothing depend on it.
  Analysis analysis(framing(params.fft), fs, std::move(params.cal), params.response, params.peak_decay,
                    windows_of(params.leq_short_secs, params.leq_long_secs));
  const auto [n, hop] = analysis.framing();
  log.info("meter started", {{"fs", fs}, {"n", n}, {"hop", hop}});
  set(snapshot, [&](wire::MeterSnapshot& s) {
    s.sample_rate = opened->rate;
    s.hop_secs = static_cast<float>(hop) / fs;
    s.status = "Metering";
  });

  std::vector<float> taken;
  // Room for a full backlog, so that buffers of this size go back and forth with the capture in
  // the swap below.
  taken.reserve(std::size_t(opened->rate) * capture::reserved_seconds);
  std::optional<Clock::time_point> clip;
  for (;;) {
    bool waiting = false;
    // Drains the whole queue before the pass, so the samples taken next are measured with the
    // newest settings.
    while (auto command = commands.try_recv()) {
      waiting = true;
      if (!apply(*command, analysis)) {
        set(snapshot, [](wire::MeterSnapshot& s) {
          s.running = false;
          s.warning = false;
          s.status = "Stopped";
        });
        // Stop leaves without a last pass; samples still waiting in the input are not measured.
        return;
      }
    }
    // After a command the pause is left out, so its effect reaches the view sooner.
    if (!waiting) std::this_thread::sleep_for(PASS_PAUSE);
    if (input.lost.load(std::memory_order_relaxed)) {
      set(snapshot, [](wire::MeterSnapshot& s) {
        s.warning = true;
        s.running = false;
        s.lost = true;
        s.status = "Input device lost";
      });
      return;
    }

    // Emptied first, because the swap hands this buffer to the capture. Swapping instead of
    // copying keeps the hold on the input's lock short.
    taken.clear();
    {
      std::lock_guard lock(input.lock);
      taken.swap(input.mic);
    }
    // Sets the count back to zero; the meter does not report it.
    input.dropped.exchange(0, std::memory_order_relaxed);
    const float peak = capture::take_peak(input.mic_peak);
    capture::take_peak(input.ref_peak);
    const auto now = Clock::now();
    // Each clipped pass renews the time, so the warning ends two seconds after the last one, not
    // the first.
    if (peak >= CLIP_LEVEL) clip = now;
    const bool clipped = clipping(clip, now);

    // A hop of 2048 at 48000 Hz takes 43 ms, so several 10 ms passes may go by without a frame;
    // the view then keeps its last levels.
    if (analysis.feed(taken) > 0) {
      // Worked out before the lock is taken; only the copying in write() happens under it.
      analysis.read_out();
      set(snapshot, [&](wire::MeterSnapshot& s) { analysis.write(s); });
    }
    set(snapshot, [&](wire::MeterSnapshot& s) {
      s.clipping = clipped;
      // Rewritten on every pass, so a clipping warning clears even when no new frame came.
      s.status = clipped ? "Microphone clipping" : "Metering";
      s.warning = clipped;
    });
  }
}

}  // namespace

// The order of the ends matters: an exception is logged first, then Ended corrects the view, and
// only then is the receiver released.
void run(Params params, Commands::Receiver commands, SharedSnapshot& snapshot) {
  audio::name_thread("meter");
  {
    // Whatever ends the thread, the meter must not stay shown as running.
    Ended ended(snapshot);
    // An exception leaving a thread's function would call std::terminate and take the process
    // down.
    try {
      meter(std::move(params), commands, snapshot);
    } catch (...) {
      log.error("meter thread failed", {{"e", logging::exception_text(std::current_exception())}});
    }
  }
  { auto ended = std::move(commands); }  // the queue's end: what is sent from now on is dropped
}

}  // namespace engine::meter
