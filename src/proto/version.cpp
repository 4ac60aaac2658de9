/*
 * Judges an engine by its hello.
 */
#include "src/proto/version.hpp"

#include <fmt/format.h>

namespace proto {

EngineBuild judge_engine(const Hello& hello, std::uint64_t own_mtime) {
  EngineBuild build;
  build.newer = hello.exe_mtime > own_mtime;
  // Equal times do not outweigh this: version 8 here gives "protocol 8, this window 9" and
  // another_build true.
  if (hello.version != protocol_version) {
    build.other_protocol = fmt::format("protocol {}, this window {}", hello.version, protocol_version);
    build.another_build = true;
  } else {
    build.another_build = hello.exe_mtime != own_mtime;
  }
  return build;
}

}  // namespace proto
