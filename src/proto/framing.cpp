/*
 * Builds the error for an over-long line, storing the byte limit as the error's value so that the
 * message can name it.
 */
#include "src/proto/framing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

namespace proto {
namespace {

class LineCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "proto line"; }
  // The error's value is the limit in bytes.
  std::string message(int limit) const override {
    const auto bytes = static_cast<std::size_t>(limit);
    // 67108864 gives "64 MiB", while 1000 gives "1000 bytes".
    if (bytes % (std::size_t{1} << 20) == 0) return fmt::format("a line over {} MiB", bytes >> 20);
    return fmt::format("a line over {} bytes", bytes);
  }
  std::error_condition default_error_condition(int) const noexcept override {
    return std::errc::bad_message;  // invalid data
  }
};

}  // namespace

std::error_code over_cap(std::size_t limit) {
  // Static because an error_code only points to its category, which must outlive it.
  static const LineCategory category;
  // The value is an int, so larger limits are held at INT_MAX.
  return {static_cast<int>(std::min<std::size_t>(limit, INT_MAX)), category};
}

}  // namespace proto
