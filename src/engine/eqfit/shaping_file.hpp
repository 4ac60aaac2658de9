#pragma once
// The form in which a strip's shaping is read back: number lists of any length, written as
// lists or tuples, so that shorter, longer or older shapings still load.
#include <cstdint>
#include <vector>

#include "src/engine/eqfit/shaping.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::eqfit {

// A list of numbers of any length: `[..]`, `(..)` or `Name(..)`. Exists only while reading.
template <class T>
struct Nums {
  std::vector<T> values;
};

template <class T>
bool kvn_read(kvn::tag<Nums<T>>, kvn::detail::Reader& r, Nums<T>& out);
extern template bool kvn_read(kvn::tag<Nums<float>>, kvn::detail::Reader&, Nums<float>&);
extern template bool kvn_read(kvn::tag<Nums<std::uint8_t>>, kvn::detail::Reader&, Nums<std::uint8_t>&);

struct ShapingFile {
  bool on = false;
  ShapingModel model = ShapingModel::Galileo;
  Nums<float> gain_db;
  Nums<float> hz;
  Nums<std::uint8_t> slope_db;

  // The model's nominal shaping with the given leading values laid over it.
  Shaping shaping() const;
};

inline auto kvn_record(kvn::tag<ShapingFile>) {
  return kvn::record("ShapingFile", kvn::field("on", &ShapingFile::on),
                     kvn::field("model", &ShapingFile::model).or_default(),
                     kvn::field("gain_db", &ShapingFile::gain_db), kvn::field("hz", &ShapingFile::hz),
                     kvn::field("slope_db", &ShapingFile::slope_db).or_default());
}

}  // namespace engine::eqfit
