#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// `version` and `exe_mtime` from the hello, `own_mtime` the modification time of the engine
// executable the client would start itself (0 counts as a time like any other).
EngineBuild judge_engine(std::uint32_t version, std::uint64_t exe_mtime, std::uint64_t own_mtime);

}  // namespace proto
