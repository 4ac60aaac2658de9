/*
 * Fills the shared FFT plans from a wisdom file on a background thread, measuring what the file
 * lacks. The size functions build the list of transforms, and plan_all walks it in order: it asks
 * FFTW's wisdom first, has the missing length measured aside, imports the result and asks again.
 * Wisdom is state of the whole process, so an import has to come before the plans are requested
 * from it. Saving after each length that added something means a stop costs only the length being
 * measured.
 */
#include "src/engine/analyzer/measured_plans.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <bit>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "api/client/write_atomic.hpp"
#include "src/engine/analyzer/layers.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/logging/logging.hpp"

namespace engine::analyzer {
namespace {

const logging::Module log{"engine::analyzer"};

// The whole file when it is at most MOST_WISDOM_BYTES long; nothing when it cannot be read.
std::optional<std::string> read_capped(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // One byte more than the cap, so an oversized file shows itself: reading 1048577 bytes proves it
  // is too long without asking for its size.
  std::string text(MOST_WISDOM_BYTES + 1, '\0');
  std::size_t used = 0;
  bool failed = false;
  while (used < text.size()) {
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    // A signal may interrupt the read before any byte arrives; that is no failure, so the same
    // read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed || used > MOST_WISDOM_BYTES) return std::nullopt;
  text.resize(used);
  return text;
}

// Shares the measured plans of the transforms when FFTW's wisdom holds them all; false otherwise.
bool share_from_wisdom(const Transforms& t) {
  // Plans are collected first and shared only after the last one is found, so a length is never
  // shared in part when one direction is missing.
  std::vector<tf::plan::Handle> plans;
  for (const auto d : t.directions) {
    auto p = tf::plan::from_wisdom(t.n, d);
    if (!p) return false;
    plans.push_back(std::move(p));
  }
  for (auto& p : plans) tf::plan::share(std::move(p));
  return true;
}

void plan_all(const std::stop_token& stop, const std::filesystem::path& wisdom,
              const std::vector<Transforms>& transforms) {
  ::pthread_setname_np(::pthread_self(), "fft-planner");
  if (auto text = read_capped(wisdom); text && !tf::plan::import_wisdom(*text))
    log.warn("FFT wisdom not taken: measuring again", {{"file", wisdom.native()}});
  // Taken after the import, so wisdom that only came from the file does not count as new and is
  // not written back.
  std::string known = tf::plan::export_wisdom();
  for (const Transforms& t : transforms) {
    if (!share_from_wisdom(t)) {
      auto measured = tf::plan::measure_aside(t.n, t.directions, MOST_WISDOM_BYTES, stop);
      // Checked before the result is judged: a measurement cut short by the stop would otherwise
      // be logged as a failure.
      if (stop.stop_requested()) return;
      if (!measured || !tf::plan::import_wisdom(*measured) || !share_from_wisdom(t)) {
        log.warn("measured FFT plans not made", {{"n", t.n}});
        continue;
      }
    }
    std::string now = tf::plan::export_wisdom();
    if (now == known) continue;
    if (auto written = api::client::write_atomic(wisdom, now); !written)
      log.warn("FFT wisdom not written", {{"file", wisdom.native()}, {"error", written.error().message()}});
    // Updated even when the write failed: the same text is not tried again, but the next length
    // that adds wisdom writes the whole of it.
    known = std::move(now);
  }
}

}  // namespace

std::vector<std::size_t> delay_search_sizes(std::uint32_t fs) {
  const std::size_t noise = history_length({}, fs);
  // A period this long drives history_length to its upper bound, and a quarter of SIZE_MAX leaves
  // room for adding to it without wrapping.
  const std::size_t sweep = history_length({true, SIZE_MAX / 4}, fs);
  const auto transform = [](std::size_t len) { return std::bit_ceil(2 * len - 1); };
  std::vector<std::size_t> sizes;
  // At 48 kHz the histories are 65536 and 216000 samples; 2 x len - 1 rounds up to 131072 and
  // 524288, so the sizes are 131072, 262144 and 524288. At low rates the sweep history is the
  // shorter one, hence min and max.
  for (std::size_t n = transform(std::min(noise, sweep)); n <= transform(std::max(noise, sweep)); n *= 2)
    sizes.push_back(n);
  return sizes;
}

Transforms delay_search_transforms(std::size_t n) {
  return {n, {tf::plan::Direction::RealForward, tf::plan::Direction::RealInverse}};
}

std::vector<Transforms> engine_transforms(std::uint32_t fs) {
  std::vector<Transforms> out;
  const std::vector<std::size_t> layers = noise_layer_sizes(fs);
  // Each frame forward; each view's envelope and impulse responses back.
  for (auto n = layers.rbegin(); n != layers.rend(); ++n)
    out.push_back(
        {*n, {tf::plan::Direction::Forward, tf::plan::Direction::Inverse, tf::plan::Direction::RealInverse}});
  for (const std::size_t n : delay_search_sizes(fs)) out.push_back(delay_search_transforms(n));
  return out;
}

MeasuredPlans::MeasuredPlans(std::filesystem::path wisdom, std::vector<Transforms> transforms) {
  try {
    thread_ =
        std::jthread([wisdom = std::move(wisdom), transforms = std::move(transforms)](std::stop_token stop) {
          // An exception leaving a thread's function would end the process, so it is caught inside
          // the lambda; the outer catch only sees a thread that failed to start.
          try {
            plan_all(stop, wisdom, transforms);
          } catch (...) {
            log.warn("measured FFT plans not made",
                     {{"error", logging::exception_text(std::current_exception())}});
          }
        });
  } catch (const std::system_error& e) { log.warn("FFT planner not started", {{"error", e.what()}}); }
}

}  // namespace engine::analyzer
