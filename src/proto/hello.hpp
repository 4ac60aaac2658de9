#pragma once

#include <cstdint>

#include "src/kvn/kvn.hpp"

namespace proto {

// The engine's first message on every connection.
struct Hello {
  std::uint32_t version{};    // the protocol version
  std::uint64_t exe_mtime{};  // the engine executable's modification time, 0 when unknown
  std::uint32_t pid{};        // the engine's process id

  bool operator==(const Hello&) const = default;
};

inline auto kvn_record(kvn::tag<Hello>) {
  return kvn::record("Hello", kvn::field("version", &Hello::version),
                     kvn::field("exe_mtime", &Hello::exe_mtime), kvn::field("pid", &Hello::pid));
}

}  // namespace proto
