/*
 * Reads a filter kind by looking its name up in a table with more spellings than kinds, so older
 * texts load as current values.
 */
#include "src/engine/design/filter.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace engine::design {

bool kvn_read(kvn::tag<FilterKind>, kvn::detail::Reader& r, FilterKind& out) {
  // In the order the unknown-name message lists them, the older name before its successor.
  static constexpr std::array<std::pair<std::string_view, FilterKind>, 6> names{{
      {"Butterworth", FilterKind::Butterworth},
      {"LinkwitzRiley", FilterKind::LinkwitzRiley},
      {"Galileo", FilterKind::GalileoHp},
      {"GalileoHp", FilterKind::GalileoHp},
      {"GalileoLp", FilterKind::GalileoLp},
      {"GalileoElliptic", FilterKind::GalileoElliptic},
  }};
  std::string_view found;
  // A failed read, like an unknown name, returns before `out` is written.
  if (!r.name(found)) return false;
  for (const auto& [name, kind] : names)
    if (name == found) return out = kind, true;
  // The message takes bare names, copied from the table so that both list the same spellings.
  std::array<std::string_view, names.size()> all;
  for (std::size_t i = 0; i < names.size(); ++i) all[i] = names[i].first;
  return r.fail(kvn::detail::unknown_variant(found, "FilterKind", all));
}

}  // namespace engine::design
