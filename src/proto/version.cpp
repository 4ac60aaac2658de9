#include "proto/version.hpp"

#include <fmt/format.h>

namespace proto {

EngineBuild judge_engine(std::uint32_t version, std::uint64_t exe_mtime, std::uint64_t own_mtime) {
    EngineBuild build;
    build.newer = exe_mtime > own_mtime;
    if (version != protocol_version) {
        build.other_protocol = fmt::format("protocol {}, this window {}", version, protocol_version);
        build.another_build = true;
    } else {
        build.another_build = exe_mtime != own_mtime;
    }
    return build;
}

}  // namespace proto
