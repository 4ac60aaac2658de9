#pragma once
// The shell's log targets, named after its modules ("vexa_desktop::edits", ...). Each is a
// clone of the process's default logger, so it writes wherever the role's logging goes.
#include <spdlog/spdlog.h>

#include <memory>

namespace vexa_desktop {

std::shared_ptr<spdlog::logger> log_target(const char* name);

}  // namespace vexa_desktop
