#include "src/proto/framing.hpp"

#include <fmt/format.h>

namespace proto {
namespace {

class LineCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "proto line"; }
  std::string message(int) const override { return fmt::format("a line over {} MiB", max_line >> 20); }
  std::error_condition default_error_condition(int) const noexcept override {
    return std::errc::bad_message;  // invalid data
  }
};

}  // namespace

std::error_code over_cap() {
  static const LineCategory category;
  return {1, category};
}

}  // namespace proto
