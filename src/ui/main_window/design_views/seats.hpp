#pragma once
// The seats of the source being equalised: per measurement position the trace that stands for
// it, its level against the used seats and a colour slot, and the seats' average.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/engine/trace/trace.hpp"

namespace ui::main_window {

inline constexpr std::uint64_t SEAT_COLOURS = 4;

struct Seat {
  std::string position;
  std::uint64_t trace = 0;   // index in the trace list
  std::uint64_t colour = 0;  // the position's index modulo 4
  float level = 0;           // dB against the mean of the used seats
  bool used = false;
  friend bool operator==(const Seat&, const Seat&) = default;
};

struct Seats {
  std::vector<Seat> seats;
  std::vector<engine::tf::Point> average;
  float level = 0;  // the seat's at the current position, else 0
  friend bool operator==(const Seats&, const Seats&) = default;
};

// Per position in `positions` order: the first used trace of `source` there, else its first
// trace there; positions without one are skipped but keep their colour slot.
std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> seats_of(
    const std::vector<std::string>& positions, const std::vector<engine::trace::Trace>& traces,
    const std::string& source);

// The traces' weighted average through the fit's target, raised by `level`; phase 0, coherence
// 1 where the target weighs the point. Empty for no traces.
std::vector<engine::tf::Point> average_of(float level, std::span<const engine::trace::Trace> traces);

// The seats of `source`; a source without traces gives no seats and an empty average.
Seats seats_in(const std::vector<engine::trace::Trace>& traces, const std::string& source,
               const std::string& position);

}  // namespace ui::main_window
