#pragma once
// The meter's measurement, without its thread: the input cut into overlapping Hann frames,
// each turned into band powers on the display grid, smoothed into the spectrum, the peak
// hold and the 1 s levels, and gathered into LAeq; read out as one meter view.
//
//   Analysis a(framing(8192), 48000.0f, {}, wire::Response::Fast, 6.0f, {60, 900});
//   if (a.feed(samples) > 0) a.read_out();   // then, under the snapshot's lock:
//   a.write(snapshot);
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "src/engine/meter/leq.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/records.hpp"
#include "src/engine/wire/meter_snapshot.hpp"
#include "src/engine/wire/response.hpp"

namespace engine::meter {

inline constexpr std::size_t FFT_LEAST = 1024;
inline constexpr std::size_t FFT_MOST = 65536;

struct Framing {
  std::size_t n = 0;    // FFT length
  std::size_t hop = 0;  // samples between frames
  friend bool operator==(const Framing&, const Framing&) = default;
};

// The requested length held to 1024 ... 65536 (any length, not only powers of two), a
// quarter of it between frames.
Framing framing(std::uint64_t fft);

// Time constant of the spectrum in seconds.
float tau_of(wire::Response response);

struct LeqWindows {
  std::uint32_t short_secs = 60;
  std::uint32_t long_secs = 900;
};

class Analysis {
 public:
  Analysis(Framing framing, float fs, std::vector<float> cal, wire::Response response, float peak_decay,
           LeqWindows windows);

  const Framing& framing() const { return framing_; }

  void set_response(wire::Response response);
  // dB per second; negative values count as 0 (hold forever).
  void set_peak_decay(float db_per_sec);
  // Each window is held to LEQ_MOST_SECS.
  void set_windows(LeqWindows windows);
  // Restarts LAeq, the maxima and the peak hold; the smoothed spectra stay.
  void reset();

  // Queues the samples and analyses every complete hop; returns the frames analysed.
  std::size_t feed(std::span<const float> samples);

  // Works out the view of the frames analysed so far, and moves the maxima on.
  void read_out();
  // Copies the last read-out into the view (its lists keep their room).
  void write(wire::MeterSnapshot& view) const;

  std::uint64_t frames() const { return frames_; }

 private:
  using Grid = std::array<float, tf::GRID_POINTS>;

  void analyse();

  Framing framing_;
  float fs_;
  std::uint64_t whole_fs_;  // samples per LAeq bucket
  LeqWindows windows_;
  float smoothing_ = 0;    // per frame, of the chosen time constant
  float level_smoothing_;  // per frame, of the fixed 1 s time constant
  float peak_fall_ = 1;    // per frame

  std::vector<float> window_;  // the newest n samples
  std::size_t shifted_in_ = 0;
  std::vector<float> queue_;  // samples not yet framed
  std::vector<float> hann_;
  float norm_;
  tf::plan::Handle fft_;
  tf::plan::Buffer spectrum_;
  std::vector<float> bin_power_;

  Grid smoothed_{}, level_{}, peak_{};
  Grid cal_gain_{}, a_gain_{}, c_gain_{};  // 10^((weighting - cal) / 10) per point
  Grid cal_db_{};
  Leq leq_;
  std::array<float, 5> max_db_;
  std::uint64_t frames_ = 0;

  // The last read-out.
  std::vector<tf::Point> spectrum_points_, peak_points_;
  std::array<float, 3> spl_db_{};
  std::array<float, 2> leq_db_{};
  std::uint32_t leq_secs_ = 0;
  float mic_db_ = 0;
};

}  // namespace engine::meter
