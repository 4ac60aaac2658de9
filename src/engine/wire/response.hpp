#pragma once
// The sound level meter's time response (Fast 0.125 s, Medium 0.5 s, Slow 1 s), written as
// its bare variant name.
#include "src/kvn/kvn.hpp"

namespace engine::wire {

enum class Response { Fast, Medium, Slow };

constexpr auto kvn_enum(kvn::tag<Response>) {
  return kvn::enumeration<Response>("Response")
      .variant(Response::Fast, "Fast")
      .variant(Response::Medium, "Medium")
      .variant(Response::Slow, "Slow");
}

}  // namespace engine::wire
