/*
 * Turns raw samples into levels in two stages. feed() slides queued samples through the window one
 * hop at a time, and analyse() folds each full window into running sums and filters kept as linear
 * power. read_out() then converts that state to dB and moves the maxima on, and write() copies the
 * result. Nothing here locks, so one thread has to make the calls, with read_out() before write()
 * for fresh values.
 */
#include "src/engine/meter/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "src/engine/capture/shared.hpp"
#include "src/engine/meter/weighting.hpp"
#include "src/engine/tf/bands.hpp"
#include "src/engine/tf/thresholds.hpp"

namespace engine::meter {
namespace {

// Smallest band power a level is taken of: -120 dB.
constexpr float POWER_FLOOR = 1e-12f;

// The 1 s time weighting of the Z, A and C levels, whatever the spectrum's response.
constexpr float LEVEL_TAU = 1.0f;

// Lower than any real level, so the first one taken replaces it.
constexpr float NO_MAXIMUM = -std::numeric_limits<float>::infinity();

// Zero power gives -120 dB instead of minus infinity.
float power_db(float power) { return 10.0f * std::log10(std::max(power, POWER_FLOOR)); }

float db_of_sum(double sum) {
  return static_cast<float>(10.0 * std::log10(std::max(sum, double(POWER_FLOOR))));
}

// The larger of the two, where a NaN never wins.
float larger(float held, float now) {
  if (std::isnan(now)) return held;
  if (std::isnan(held)) return now;
  return std::max(held, now);
}

// Share of the new value that a one-pole filter takes in per frame. With a hop of 2048 at 48000
// Hz, a tau of 0.125 s gives 1 - exp(-0.341) = 0.289, and 1 s gives 0.042.
float smoothing_of(std::size_t hop, float tau, float fs) {
  return 1.0f - std::exp(-static_cast<float>(hop) / (tau * fs));
}

}  // namespace

Framing framing(std::uint64_t fft) {
  // A request of 500 becomes 1024 with a hop of 256; a length not divisible by four gets its hop
  // rounded down.
  const auto n = static_cast<std::size_t>(std::clamp<std::uint64_t>(fft, FFT_LEAST, FFT_MOST));
  return {n, n / 4};
}

float tau_of(wire::Response response) {
  switch (response) {
    case wire::Response::Medium:
      return 0.5f;
    case wire::Response::Slow:
      return 1.0f;
    case wire::Response::Fast:
      break;
  }
  // Fast lands here, as would a value outside the enum.
  return 0.125f;
}

Analysis::Analysis(Framing framing, float fs, std::vector<float> cal, wire::Response response,
                   float peak_decay, LeqWindows windows)
    : framing_(framing),
      fs_(fs),
      whole_fs_(static_cast<std::uint64_t>(fs)),
      level_smoothing_(smoothing_of(framing.hop, LEVEL_TAU, fs)),
      window_(framing.n, 0.0f),
      hann_(framing.n),
      fft_(tf::plan::get(framing.n, tf::plan::Direction::Forward)),
      spectrum_(framing.n),
      bin_power_(framing.n / 2),
      spectrum_points_(tf::GRID_POINTS),
      peak_points_(tf::GRID_POINTS) {
  // The capture hands over at most its backlog per pass; what stays queued is below a hop.
  queue_.reserve(static_cast<std::size_t>(fs) * capture::reserved_seconds + framing.hop);
  // The bin powers of a frame total n times its energy, and the lower half of the bins holds half
  // of that, hence the 0.5 below. Hann squares sum to 3n/8, so n = 8192 gives 3072 and a norm_ of
  // 3072 * 8192 * 0.5 = 12582912.
  double sum_sq = 0;
  for (std::size_t j = 0; j < framing.n; ++j) {
    const float phase =
        2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / static_cast<float>(framing.n);
    hann_[j] = 0.5f - 0.5f * std::cos(phase);
    sum_sq += double(hann_[j]) * hann_[j];
  }
  // Summed bin powers divided by this are the band's share of the mean square.
  norm_ = static_cast<float>(sum_sq * static_cast<double>(framing.n) * 0.5);

  const auto& freq = tf::point_freq();
  const auto& a = a_weights_db();
  const auto& c = c_weights_db();
  for (std::size_t i = 0; i < tf::GRID_POINTS; ++i) {
    // A short or empty correction counts as 0 dB for the points it lacks; surplus entries are
    // ignored.
    cal_db_[i] = i < cal.size() ? cal[i] : 0.0f;
    // The correction is subtracted: a point where the microphone reads 3 dB high gets a gain of
    // 10^-0.3 = 0.50.
    cal_gain_[i] = std::pow(10.0f, -cal_db_[i] / 10.0f);
    a_gain_[i] = std::pow(10.0f, (a[i] - cal_db_[i]) / 10.0f);
    c_gain_[i] = std::pow(10.0f, (c[i] - cal_db_[i]) / 10.0f);
    // The frequency is set only here; read_out() overwrites just the magnitudes.
    spectrum_points_[i] = peak_points_[i] = {freq[i], 0.0f, 0.0f, 1.0f};
  }
  max_db_.fill(NO_MAXIMUM);
  set_response(response);
  set_peak_decay(peak_decay);
  set_windows(windows);
}

void Analysis::set_windows(LeqWindows windows) {
  // Maxima gathered with the former windows stay until reset().
  windows_ = {std::min(windows.short_secs, LEQ_MOST_SECS), std::min(windows.long_secs, LEQ_MOST_SECS)};
}

void Analysis::set_response(wire::Response response) {
  smoothing_ = smoothing_of(framing_.hop, tau_of(response), fs_);
}

void Analysis::set_peak_decay(float db_per_sec) {
  // NaN needs its own test, since std::max(NaN, 0.0f) returns the NaN, which would then spread
  // into the peaks.
  const float decay = std::isnan(db_per_sec) ? 0.0f : std::max(db_per_sec, 0.0f);
  // Power factor per frame: 6 dB per second with a hop of 2048 at 48000 Hz gives 10^-0.0256 =
  // 0.943, and 0 gives 1, a peak that does not fall.
  peak_fall_ = std::pow(10.0f, -decay * static_cast<float>(framing_.hop) / fs_ / 10.0f);
}

void Analysis::reset() {
  leq_.clear();
  max_db_.fill(NO_MAXIMUM);
  peak_.fill(0.0f);
}

std::size_t Analysis::feed(std::span<const float> samples) {
  queue_.insert(queue_.end(), samples.begin(), samples.end());
  const std::size_t n = framing_.n, hop = framing_.hop;
  std::size_t at = 0, analysed = 0;
  // 5000 queued samples with a hop of 2048 make two turns and leave 904 for the next call. The
  // used part is erased once, after the loop, to avoid moving the rest on every hop.
  for (; queue_.size() - at >= hop; at += hop) {
    std::copy(window_.begin() + static_cast<std::ptrdiff_t>(hop), window_.end(), window_.begin());
    std::copy_n(queue_.begin() + static_cast<std::ptrdiff_t>(at), hop,
                window_.begin() + static_cast<std::ptrdiff_t>(n - hop));
    // Holds back analysis until the zeros the window began with are pushed out: four hops for n =
    // 8192, five when n / 4 was rounded down.
    if (shifted_in_ < n) shifted_in_ += hop;
    if (shifted_in_ >= n) {
      analyse();
      ++analysed;
    }
  }
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(at));
  return analysed;
}

void Analysis::analyse() {
  const std::size_t n = framing_.n;
  for (std::size_t j = 0; j < n; ++j) spectrum_[j] = {window_[j] * hann_[j], 0.0f};
  fft_->execute(spectrum_);
  // The input is real, so the upper half of the bins only mirrors the lower.
  for (std::size_t k = 0; k < n / 2; ++k) bin_power_[k] = std::norm(spectrum_[k]);
  const std::vector<float> bands = tf::band_powers(bin_power_, n, fs_);

  // The first frame is taken whole, so the filters start at the measured value instead of climbing
  // from zero.
  const bool first = frames_ == 0;
  const float a = first ? 1.0f : smoothing_;
  const float a1 = first ? 1.0f : level_smoothing_;
  double weighted = 0;
  for (std::size_t i = 0; i < tf::GRID_POINTS; ++i) {
    const float x = bands[i] / norm_;
    smoothed_[i] += a * (x - smoothed_[i]);
    peak_[i] = std::max(peak_[i] * peak_fall_, smoothed_[i]);
    level_[i] += a1 * (x - level_[i]);
    // LAeq takes the unsmoothed power, which keeps it independent of the chosen response; a_gain_
    // already includes the microphone correction.
    weighted += double(std::max(x, POWER_FLOOR)) * a_gain_[i];
  }
  leq_.add(std::max(weighted, double(POWER_FLOOR)), framing_.hop, whole_fs_);
  ++frames_;
}

void Analysis::read_out() {
  double z = 0, a = 0, c = 0;
  for (std::size_t i = 0; i < tf::GRID_POINTS; ++i) {
    // The filters hold uncorrected power, so the correction is applied on each read-out.
    spectrum_points_[i].mag_db = power_db(smoothed_[i]) - cal_db_[i];
    peak_points_[i].mag_db = power_db(peak_[i]) - cal_db_[i];
    const double l = std::max(level_[i], POWER_FLOOR);
    z += l * cal_gain_[i];
    a += l * a_gain_[i];
    c += l * c_gain_[i];
  }
  spl_db_ = {db_of_sum(z), db_of_sum(a), db_of_sum(c)};
  leq_db_ = {static_cast<float>(leq_.over(windows_.short_secs)),
             static_cast<float>(leq_.over(windows_.long_secs))};
  leq_secs_ = static_cast<std::uint32_t>(std::min<std::size_t>(leq_.complete(), windows_.long_secs));

  // Levels settle over their first second; each LAeq once its window is covered.
  if (static_cast<double>(frames_) * static_cast<double>(framing_.hop) / fs_ >= 1.0)
    for (std::size_t w = 0; w < 3; ++w) max_db_[w] = larger(max_db_[w], spl_db_[w]);
  // Slots 0 to 2 hold the Z, A and C maxima, 3 the short LAeq and 4 the long one.
  if (leq_.complete() >= windows_.short_secs) max_db_[3] = larger(max_db_[3], leq_db_[0]);
  if (leq_.complete() >= windows_.long_secs) max_db_[4] = larger(max_db_[4], leq_db_[1]);

  double sum_sq = 0;
  // Taken from the raw window, without Hann, weighting or correction: a full-scale sine reads
  // about -3 dB.
  for (float x : window_) sum_sq += double(x) * x;
  const float rms = static_cast<float>(std::sqrt(sum_sq / static_cast<double>(framing_.n)));
  mic_db_ = 20.0f * std::log10(std::max(rms, tf::DB_FLOOR));
}

void Analysis::write(wire::MeterSnapshot& view) const {
  view.spectrum.assign(spectrum_points_.begin(), spectrum_points_.end());
  view.spectrum_peak.assign(peak_points_.begin(), peak_points_.end());
  view.spl_db = spl_db_;
  view.leq_db = leq_db_;
  view.leq_secs = leq_secs_;
  view.max_db = max_db_;
  view.mic_db = mic_db_;
  view.frames = frames_;
}

}  // namespace engine::meter
