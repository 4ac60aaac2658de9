/*
 * Hands out named spdlog loggers, cloned from the default one on first request.
 */
#include "shell/log.hpp"

#include <mutex>

namespace vexa_desktop {

std::shared_ptr<spdlog::logger> log_target(const char* name) {
  static std::mutex mutex;
  // Covers lookup and registration together, since spdlog throws on registering a name twice.
  std::lock_guard lock(mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = spdlog::default_logger()->clone(name);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace vexa_desktop
