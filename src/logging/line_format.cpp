/*
 * Renders one spdlog record as a single text line appended to the caller's buffer: UTC time,
 * level, logger name, then payload. Colour codes wrap the time, level and name only when the
 * formatter was built with colour, and each is reset before the next part.
 */
#include "src/logging/line_format.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <iterator>
#include <string_view>

namespace logging {
namespace {

// Names are padded to five characters so the columns after the level line up; critical shares
// ERROR, and unlisted levels fall to TRACE.
std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::warn:
      return " WARN";
    case spdlog::level::info:
      return " INFO";
    case spdlog::level::debug:
      return "DEBUG";
    default:
      return "TRACE";
  }
}

std::string_view level_colour(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err:
      return "\x1b[31m";
    case spdlog::level::warn:
      return "\x1b[33m";
    case spdlog::level::info:
      return "\x1b[32m";
    case spdlog::level::debug:
      return "\x1b[34m";
    default:
      return "\x1b[35m";
  }
}

constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view reset = "\x1b[0m";

}  // namespace

void LineFormat::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  using namespace std::chrono;
  const auto since_epoch = msg.time.time_since_epoch();
  // Floor rounds towards the past, so the remainder is never negative: 0.25 s before the epoch
  // gives second -1 and 750000 microseconds. Finer digits are cut off, not rounded, so the
  // six-digit field cannot overflow.
  const auto secs = floor<seconds>(since_epoch);
  const auto micros = duration_cast<microseconds>(since_epoch - secs).count();
  const std::time_t t = secs.count();
  std::tm utc{};
  ::gmtime_r(&t, &utc);

  auto out = std::back_inserter(dest);
  auto text = [&](std::string_view s) { dest.append(s.data(), s.data() + s.size()); };

  if (colour_) text(dim);
  fmt::format_to(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
  if (colour_) text(reset);
  text(" ");
  if (colour_) text(level_colour(msg.level));
  text(level_name(msg.level));
  if (colour_) text(reset);
  text(" ");
  if (colour_) text(dim);
  text({msg.logger_name.data(), msg.logger_name.size()});
  text(":");
  if (colour_) text(reset);
  text(" ");
  text({msg.payload.data(), msg.payload.size()});
  text("\n");
}

// A copy must carry the colour choice, the formatter's only state.
std::unique_ptr<spdlog::formatter> LineFormat::clone() const { return std::make_unique<LineFormat>(colour_); }

}  // namespace logging
