#pragma once
// The design of a project: one strip per source, in the order the strips were created.
#include <string_view>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::design {

struct Design {
  std::vector<Source> sources;

  // The first strip named exactly `name` (byte for byte), made with Source::make and
  // appended when there is none. Keeping strips and project sources in step is the caller's.
  Source& source_mut(std::string_view name);

  friend bool operator==(const Design&, const Design&) = default;
};

inline auto kvn_record(kvn::tag<Design>) {
  return kvn::record("Design", kvn::field("sources", &Design::sources));
}

}  // namespace engine::design
