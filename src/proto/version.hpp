#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/proto/hello.hpp"

namespace proto {

// The protocol both sides speak; the engine writes it in its hello, clients compare.
inline constexpr std::uint32_t protocol_version = 9;

// What a client concludes from the engine's hello.
struct EngineBuild {
  // "protocol {}, this window {}" when the engine speaks another protocol: the client
  // does not go on with it.
  std::optional<std::string> other_protocol;
  // Another build than the one the client would start itself (always so for another protocol).
  bool another_build = false;
  // That build is newer than the client's own engine file.
  bool newer = false;
};

// `own_mtime` is the modification time of the engine executable the client would start
// itself; 0 (unknown) compares like any other time.
EngineBuild judge_engine(const Hello& hello, std::uint64_t own_mtime);

}  // namespace proto
