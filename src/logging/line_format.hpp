#pragma once

#include <spdlog/formatter.h>

#include <memory>

namespace logging {

// The one layout of every log line:
//   2026-03-01T09:15:02.123456Z  INFO Korvane::engine::owner: project opened traces=3\n
// The module path is the record's logger name; colour codes only when asked for.
class LineFormat final : public spdlog::formatter {
 public:
  explicit LineFormat(bool colour) : colour_(colour) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  bool colour_;
};

}  // namespace logging
