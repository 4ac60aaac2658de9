#pragma once
// The target curve of the EQ fit. `LivePaB`, an older name, reads as LivePa.
#include "src/kvn/kvn.hpp"

namespace engine::eqfit {

enum class Curve { Flat, LivePa };

constexpr auto kvn_enum(kvn::tag<Curve>) {
  return kvn::enumeration<Curve>("Curve")
      .variant(Curve::Flat, "Flat")
      .variant(Curve::LivePa, "LivePa")
      .alias("LivePaB", Curve::LivePa);
}

}  // namespace engine::eqfit
