/*
 * Tests chain these helpers on whole signals: seeded noise makes a reference, delayed and
 * Biquad::run turn it into a microphone signal, and plus mixes in interference. The expected
 * result comes from Biquad::response, which evaluates the same coefficients that run applies in
 * time, or from slow_dft. Each function returns a fresh result and keeps no state between calls,
 * so equal arguments give equal signals.
 */
#pragma once
// Synthetic signals and slow double-precision references for the measurement tests.

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace engine::tf::testing {

inline std::vector<float> white_noise(std::size_t n, unsigned seed, float rms = 0.25f) {
  std::mt19937 rng(seed);
  // With a zero mean, the standard deviation is the rms.
  std::normal_distribution<float> dist(0.0f, rms);
  std::vector<float> out(n);
  for (auto& v : out) v = dist(rng);
  return out;
}

// Pink (-3 dB per octave) noise from Paul Kellet's refined filter over white noise.
inline std::vector<float> pink_noise(std::size_t n, unsigned seed) {
  const auto white = white_noise(n, seed, 1.0f);
  std::vector<float> out(n);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = white[i];
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    out[i] = static_cast<float>(0.05 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362));
    // Set after the output is formed, so b6 adds the previous white sample, not the current one.
    b6 = w * 0.115926;
  }
  return out;
}

// Peaking biquad of the audio EQ cookbook.
struct Biquad {
  // The a0 coefficient is 1 after normalising and so is not stored.
  double b0, b1, b2, a1, a2;  // normalised by a0

  static Biquad peaking(double fs, double f0, double gain_db, double q) {
    // This is the square root of the peak's linear gain, as the response at f0 works out to a * a:
    // 6 dB gives a = 1.41 and a gain of 2.0. At 0 dB a is 1, both polynomials match and the filter
    // passes its input unchanged.
    const double a = std::pow(10.0, gain_db / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0,
            -2.0 * std::cos(w0) / a0, (1.0 - alpha / a) / a0};
  }

  std::vector<float> run(const std::vector<float>& x) const {
    std::vector<float> y(x.size());
    // The history starts at zero on each call, so a signal must be passed whole; cutting it up
    // would restart the filter at each piece.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      // The older sample moves first, or x1 would be lost. The feedback keeps v in double, so
      // float rounding does not build up.
      x2 = x1;
      x1 = x[i];
      y2 = y1;
      y1 = v;
      y[i] = static_cast<float>(v);
    }
    return y;
  }

  std::complex<double> response(double f, double fs) const {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
  }
};

// x delayed by d samples (zeros shifted in), same length.
inline std::vector<float> delayed(const std::vector<float>& x, std::size_t d) {
  std::vector<float> y(x.size(), 0.0f);
  // A delay of x.size() or more never enters the loop and leaves all zeros.
  for (std::size_t i = d; i < x.size(); ++i) y[i] = x[i - d];
  return y;
}

// Takes a by value as the output; b must be at least as long as a.
inline std::vector<float> plus(std::vector<float> a, const std::vector<float>& b, float gain = 1.0f) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += gain * b[i];
  return a;
}

// Unscaled DFT in double precision; sign -1 forward, +1 inverse.
inline std::vector<std::complex<double>> slow_dft(const std::vector<std::complex<double>>& x, int sign) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> twiddle(n);
  for (std::size_t m = 0; m < n; ++m) {
    twiddle[m] =
        std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n));
  }
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> s{};
    std::size_t m = 0;  // k * t mod n
    for (std::size_t t = 0; t < n; ++t) {
      s += x[t] * twiddle[m];
      m += k;
      // Both m and k are below n, so one subtraction is enough: n = 5, k = 3 walks 0, 3, 1, 4, 2.
      if (m >= n) m -= n;
    }
    out[k] = s;
  }
  return out;
}

inline double db(double linear) { return 20.0 * std::log10(linear); }

// Maps to -180 ... 180, so 350 becomes -10 and phases either side of the wrap compare as close.
inline double wrap_deg(double deg) { return std::remainder(deg, 360.0); }

}  // namespace engine::tf::testing
