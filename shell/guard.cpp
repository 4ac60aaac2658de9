#include "shell/guard.hpp"

namespace vexa_desktop {

void log_failure(const logging::Module& log, const char* where, std::exception_ptr error) noexcept {
  try {
    log.error(fmt::format("{} ended with an exception", where), {{"error", logging::exception_text(error)}});
  } catch (...) {
    // Logging itself failed (no memory): nothing is left to tell.
  }
}

}  // namespace vexa_desktop
