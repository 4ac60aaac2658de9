#pragma once
// One stored measurement: the transfer function of one source at one position, captured from
// the live analysis or computed from other traces. Its text form carries fields `name` to
// `frame_size` and `flipped` only when set; `windowed` and `points` live in memory only.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::trace {

// One analysis layer's impulse response as 16-bit samples times `scale`, from fs / 1000
// samples (1 ms) before time zero onwards.
struct Layer {
  std::uint64_t n = 0;  // FFT size: length of the circular impulse response
  float scale = 0;
  std::vector<std::int16_t> ir;  // at most n samples

  friend bool operator==(const Layer&, const Layer&) = default;
};

inline auto kvn_record(kvn::tag<Layer>) {
  return kvn::record("Layer", kvn::field("n", &Layer::n), kvn::field("scale", &Layer::scale),
                     kvn::field("ir", &Layer::ir));
}

// One analysis layer's spectrum: bin k (k < n / 2) stands for k fs / n; bin 0 is never read.
struct LayerSpectrum {
  std::uint64_t n = 0;
  std::vector<tf::GridValue> bins;  // at least n / 2
};

// The layer's impulse response unfolded into n samples with time zero at index 0; the samples
// before time zero wrap to the end. Needs n > 0.
std::vector<float> unfold(const Layer& layer, float fs);

// The layer's circular impulse response (time zero at index 0), its DC and Nyquist bins left out.
std::vector<float> impulse_of(const LayerSpectrum& layer);

// The layer on the display grid: per point the mean magnitude and coherence of the bins in
// the point's band, with the phase interpolated between the bins around its frequency. Only
// the points [from, to) are computed, the others are 0: a blend takes each layer over one
// range of points only.
std::vector<tf::GridValue> grid_of(const LayerSpectrum& layer, float fs, std::size_t from = 0,
                                   std::size_t to = SIZE_MAX);

// How many of the first bins of a layer of n samples grid_of reads for the points below `to`.
std::size_t grid_bins(std::uint64_t n, float fs, std::size_t to);

using Complex = std::pair<float, float>;  // (real, imaginary)

// "Position 1": the position of a new project and of a trace read without one.
inline std::string default_position() { return "Position 1"; }

struct Trace {
  std::string name;
  std::string source;
  std::string position = default_position();
  std::uint32_t fs = 0;
  std::uint64_t n = 0;  // FFT size of the bins in h; 0: one value per grid point
  std::uint64_t delay_samples = 0;
  float gate = 0;
  std::vector<Complex> h;
  std::vector<float> confidence;  // one per value of h
  std::vector<float> ir;          // impulse-response view
  float ir_ms = 0;
  std::vector<tf::Arrival> arrivals;
  std::vector<Layer> layers;  // largest FFT first; the first feeds the view
  std::vector<float> cal;     // calibration in dB per grid point, or empty
  bool visible = true;
  bool used = true;
  std::uint32_t id = 0;
  std::uint64_t frame_size = 0;
  bool flipped = false;
  std::vector<Complex> windowed;  // grid values under the frequency-dependent window, or empty
  std::vector<tf::Point> points;  // the 240 display points

  friend bool operator==(const Trace&, const Trace&) = default;

  // A computed trace: `name` also as its source, h and confidence from `bins` (at least 240).
  static Trace make(std::string name, std::uint32_t fs, std::uint64_t delay_samples,
                    std::span<const tf::GridValue> bins, float gate);

  // A complete trace from the analysis layers' spectra (one to four, largest first): grid
  // values merged across the layers and corrected by `cal`, the quantised layers, the view.
  static Trace from_layers(std::string name, std::uint32_t fs, std::uint64_t delay_samples,
                           std::span<const LayerSpectrum> layers, std::span<const float> cal, float gate);

  // A computed trace shaped like this one (name, rate, delay, gate, source, position, flags).
  Trace with_points(std::span<const tf::GridValue> bins) const;

  // Points from `windowed`, or from `h` when it is empty; needs 240 values and confidences.
  void rebuild_points();

  // The copy sent to clients: windowed values in place of h, the first layer's size in
  // frame_size, without layers, calibration, windowed values and points.
  Trace wire() const;

  // Checks a trace read from a file: rate, FFT size, value counts, layers.
  std::expected<void, std::string> validate() const;

  // Checks a trace received from the engine, which always sends computed traces: validate()
  // and FFT size 0, so it holds exactly 240 values and confidences.
  std::expected<void, std::string> validate_received() const;

  // Polarity: negates the values and layer samples (saturating) when it changes.
  void set_flipped(bool flip);

  // The impulse-response view, arrivals and span from the first layer; nothing without layers.
  void render_ir();
};

// The 240 grid values recomputed from the layers under a window of `cycles` periods, merged
// and calibrated like the capture; empty for cycles <= 0 or a trace without layers.
std::vector<Complex> windowed(const Trace& trace, float cycles);

// A project's traces are most of its text: they are written and read side by side.
constexpr bool kvn_side_by_side(kvn::tag<Trace>) { return true; }

inline auto kvn_record(kvn::tag<Trace>) {
  return kvn::record(
      "Trace", kvn::field("name", &Trace::name).or_default(),
      kvn::field("source", &Trace::source).or_default(),
      kvn::field("position", &Trace::position).or_default(), kvn::field("fs", &Trace::fs),
      kvn::field("n", &Trace::n).or_default(),
      kvn::field("delay_samples", &Trace::delay_samples).or_default(),
      kvn::field("gate", &Trace::gate).or_default(), kvn::field("h", &Trace::h),
      kvn::field("confidence", &Trace::confidence), kvn::field("ir", &Trace::ir).or_default(),
      kvn::field("ir_ms", &Trace::ir_ms).or_default(), kvn::field("arrivals", &Trace::arrivals).or_default(),
      kvn::field("layers", &Trace::layers).or_default(), kvn::field("cal", &Trace::cal).or_default(),
      kvn::field("visible", &Trace::visible).or_default(), kvn::field("used", &Trace::used).or_default(),
      kvn::field("id", &Trace::id).or_default(), kvn::field("frame_size", &Trace::frame_size).or_default(),
      kvn::field("flipped", &Trace::flipped).write_if([](bool f) { return f; }));
}

// render_ir and rebuild_points of every trace, on a few threads of its own (joined before
// it returns); an exception of any trace's work is rethrown here.
void render_views(std::span<Trace* const> traces);

// The distinct positions of the traces in order of first appearance.
std::vector<std::string> positions(std::span<const Trace> traces);

// Keeps `used` only on the first used trace of each (position, source) pair.
void untick_duplicates(std::span<Trace> traces);

}  // namespace engine::trace
