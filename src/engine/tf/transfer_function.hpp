#pragma once
// One FFT layer of the dual-channel measurement: averaged auto- and cross-spectra
// of the reference (the signal fed to the system) and the microphone (what came
// out of it), giving H = Sxy / Sxx with a bias-corrected coherence per bin.
//
//   engine::tf::TransferFunction layer(16384, 18, 48000.0f);
//   layer.reset(delay_samples);
//   std::size_t frames = layer.push(mic_block, ref_block);
//   engine::tf::GridValue v = layer.bin(k);  // k < size / 2
//
// The analyzer owns its layers and reads or sets the fields directly. A sweep
// layer, one frame per period of a periodic sweep, comes from sweep_layer().

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/records.hpp"
#include "src/engine/tf/thresholds.hpp"

namespace engine::tf {

struct TransferFunction {
  plan::Handle fft;              // forward plan of length size
  std::vector<float> window;     // periodic Hann, or ones for a sweep layer
  std::vector<float> mic_queue;  // samples not yet moved into a frame
  std::vector<float> ref_queue;
  std::vector<float> mic_frame;  // the most recent size samples
  std::vector<float> ref_frame;
  plan::Buffer spectrum;       // work buffer: windowed reference + i microphone, transformed in place
  std::vector<std::complex<float>> mirrored;  // work buffer: spectrum[size - k] at k < size / 2
  plan::Handle inverse;        // sweep layers: inverse plan of length size
  plan::Buffer response;       // sweep layers: the frame's full spectrum, then its gated response
  std::vector<float> impulse;  // sweep layers: the frame's impulse response
  std::vector<float> sxx;      // size / 2 averaged |X|^2
  std::vector<float> syy;      // size / 2 averaged |Y|^2
  std::vector<std::complex<float>> sxy;       // size / 2 averaged conj(X) Y
  std::vector<std::complex<float>> gated;     // sweep layers: gated response, first size / 2 used
  std::vector<std::size_t> harmonic_offsets;  // sweep layers: samples before time zero, orders 2, 3, ...
  std::vector<std::pair<std::uint8_t, float>> harmonics;  // (order, dB re fundamental)
  std::size_t size = 0;
  std::size_t hop = 0;
  std::size_t avg_frames = 1;
  std::size_t skip = 0;
  std::size_t delay = 0;
  std::size_t filled = 0;
  std::size_t frames = 0;
  float fs = 0;
  float weight_sq = 0;  // sum of squared averaging weights; 1 / weight_sq frames effectively averaged
  float mic_rms = 0;
  float ref_rms = 0;
  float floor = SILENT_POWER;  // sxx at or below it reads as no reference
  bool sweep = false;
  bool acausal = false;  // the last sweep frame's peak lay more than 2 ms before time zero

  TransferFunction(std::size_t size, std::size_t avg_frames, float fs);

  // A layer of one sweep period: rectangular window, one frame per period
  // (hop = size = period), sweep processing on. harmonic_offsets: samples before
  // time zero of the impulse responses of harmonic orders 2, 3, ... in this order.
  static TransferFunction sweep_layer(std::size_t period, std::size_t avg_frames, float fs,
                                      std::vector<std::size_t> harmonic_offsets);

  // Runs on the best plans of its size shared by now (measured ones once they exist). Called
  // between pushes on the thread that pushes, so no frame mixes plans.
  void take_best_plans();

  // Restarts the averaging; the first `delay` microphone samples pushed afterwards are dropped.
  void reset(std::size_t delay);

  // Appends both blocks and processes every complete frame; returns how many were counted.
  std::size_t push(std::span<const float> mic, std::span<const float> ref);

  // (H, coherence) of bin k; k at or beyond size / 2 reads as (0, 0).
  GridValue bin(std::size_t k) const { return bin(k, averaged()); }

  // bin(k) of every k < out.size(), in one pass that vectorises.
  void bins(std::span<GridValue> out) const;

  // Effective number of frames averaged, m = 1 / weight_sq (1 before the first frame).
  float averaged() const { return weight_sq > 0 ? 1.0f / weight_sq : 1.0f; }

  // bin(k) with m computed once by the caller, for loops over every bin.
  GridValue bin(std::size_t k, float m) const {
    if (k >= size / 2) return {};
    const float xx = sxx[k];
    const float yy = syy[k];
    if (yy <= SILENT_POWER || xx <= floor) return {};
    // One division serves both 1 / Sxx and 1 / (Sxx Syy).
    const float inv_xy = 1.0f / (xx * yy);
    const std::complex<float> xy = sxy[k];
    float c = 0;
    if (m > 1.0f) {
      const float raw = (xy.real() * xy.real() + xy.imag() * xy.imag()) * inv_xy;
      c = std::clamp((m * raw - 1.0f) / (m - 1.0f), 0.0f, 1.0f);
    }
    if (k < gated.size()) return {gated[k], c};
    const float inv_x = yy * inv_xy;
    return {{xy.real() * inv_x, xy.imag() * inv_x}, c};
  }

 private:
  void prepare_sweep();
  bool process_frame();
  void process_sweep();
};

}  // namespace engine::tf
