#pragma once
// A console route remembered for a strip: which zone and parts go where.
#include <string>
#include <variant>

#include "src/engine/design/parts.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::design {

// A Wing console target: channel, bus, main or matrix.
struct Wing {
  std::string target;

  friend bool operator==(const Wing&, const Wing&) = default;
};

constexpr auto kvn_variant(kvn::tag<Wing>) { return kvn::newtype("Wing", &Wing::target); }

using Dest = std::variant<Wing>;

constexpr auto kvn_enum(kvn::tag<Dest>) { return kvn::variant_enum<Dest>("Dest"); }

struct Route {
  std::string zone;  // position whose zone is folded in when sent; empty for none
  Parts parts;
  Dest dest;

  friend bool operator==(const Route&, const Route&) = default;
};

inline auto kvn_record(kvn::tag<Route>) {
  return kvn::record("Route", kvn::field("zone", &Route::zone), kvn::field("parts", &Route::parts),
                     kvn::field("dest", &Route::dest));
}

}  // namespace engine::design
