/*
 * Flattens plot data into one byte vector that can be compared for equality. plot_data_key hands
 * each field to KeyWriter, whose overloads break optionals, vectors and curve structs down to
 * spans of trivially copyable values. Each span is written after its element count, so lists of
 * different lengths cannot run together and look alike.
 */
#include "src/ui/tf_plot/plot_data_key.hpp"

#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace ui::tf_plot {

namespace {

constexpr std::size_t KEY_BYTES_RESERVED = 64 * 1024;  // a live curve and 16 stored traces fit

struct KeyWriter {
  std::vector<std::byte>& out;

  template <class T>
    requires std::is_trivially_copyable_v<T>
  void raw(std::span<const T> values) {
    // A single number also arrives here, as a span of one: with an 8-byte size_t, a float takes 8
    // + 4 = 12 bytes.
    const std::size_t n = values.size();
    const auto* size = reinterpret_cast<const std::byte*>(&n);
    out.insert(out.end(), size, size + sizeof n);
    const auto* bytes = reinterpret_cast<const std::byte*>(values.data());
    out.insert(out.end(), bytes, bytes + values.size_bytes());
  }
  template <class T>
    requires std::is_arithmetic_v<T>
  void operator()(T v) {
    raw(std::span<const T>(&v, 1));
  }
  template <class T>
  void operator()(std::span<const T> values) {
    raw(values);
  }
  template <class T>
  void operator()(const std::optional<T>& v) {
    (*this)(v.has_value());
    // An empty optional leaves just its false flag, so it differs from one that holds 0.
    if (v) (*this)(*v);
  }
  template <class T>
  void operator()(const std::vector<T>& items) {
    (*this)(items.size());
    for (const auto& item : items) (*this)(item);
  }
  void operator()(const StoredCurve& c) {
    (*this)(c.points);
    (*this)(c.key);
    (*this)(c.threshold);
  }
  void operator()(const XoverCurve& c) {
    (*this)(c.key);
    (*this)(c.points);
  }
  void operator()(const SpectrumCurve& c) {
    (*this)(c.points);
    (*this)(c.top_db);
  }
  void operator()(const ReflectSource& c) {
    (*this)(c.points);
    (*this)(c.threshold);
  }
};

}  // namespace

// The names bind by position, so they must follow the order in which PlotData declares its fields.
std::vector<std::byte> plot_data_key(const PlotData& data) {
  // Naming every field here stops the build when a field is added and left out of the key.
  const auto& [current, accumulated, fill, ir, threshold, offset, reflect_amount, stored_curves, sum, average,
               eq_curve, xover_curves, target, fix_offset, smoothing, spectrum, arrivals, hovered, reflect_source] =
      data;
  std::vector<std::byte> out;
  // The reserve is no limit: a key beyond 65536 bytes makes the vector grow.
  out.reserve(KEY_BYTES_RESERVED);
  KeyWriter w{out};
  w(current);
  w(accumulated);
  w(fill);
  w(ir);
  w(threshold);
  w(offset);
  w(reflect_amount);
  w(stored_curves);
  w(sum);
  w(average);
  w(eq_curve);
  w(xover_curves);
  w(target);
  w(fix_offset);
  w(smoothing);
  w(spectrum);
  w(arrivals);
  w(hovered);
  w(reflect_source);
  return out;
}

}  // namespace ui::tf_plot
