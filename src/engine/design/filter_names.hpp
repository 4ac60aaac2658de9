#pragma once
// Short names of the filter kinds, as the exports and the window's filter choices show them.
#include <string_view>

#include "src/engine/design/filter.hpp"

namespace engine::design {

constexpr std::string_view short_name(FilterKind kind) {
  switch (kind) {
    case FilterKind::Butterworth:
      return "BW";
    case FilterKind::LinkwitzRiley:
      return "LR";
    case FilterKind::GalileoHp:
      return "2nd";
    case FilterKind::GalileoLp:
      return "lp";
    case FilterKind::GalileoElliptic:
      return "ell";
  }
  return "";
}

}  // namespace engine::design
