#pragma once
// The user's delay search ("Find delay"): while it is on, each search result that beats the
// best quality so far raises it, and one that is also trusted becomes the found delay.
#include <cstdint>
#include <optional>

#include "src/engine/tf/delay.hpp"

namespace engine::analyzer {

struct DelaySearch {
  bool finding = false;
  bool requested = false;
  std::optional<std::uint64_t> found;  // the lag offered to the user
  float best_quality = 0;

  // FindDelay: a fresh search.
  void start();
  // CancelFind and SetDelay: the search ends and its offer goes; the best quality stays.
  void stop();
  // Folds in one result; true when it became the found delay.
  bool offer(const std::optional<tf::FoundDelay>& result);
};

}  // namespace engine::analyzer
