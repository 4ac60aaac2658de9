#include "src/logging/guard.hpp"

namespace logging {

void log_failure(const Module& log, const char* where, std::exception_ptr error) noexcept {
  try {
    log.error(fmt::format("{} ended with an exception", where), {{"error", exception_text(error)}});
  } catch (...) {
    // Logging itself failed (no memory): nothing is left to tell.
  }
}

}  // namespace logging
