#include "src/engine/analyzer/delay_search.hpp"

#include "src/engine/analyzer/tracker.hpp"

namespace engine::analyzer {

void DelaySearch::start() {
  finding = requested = true;
  found.reset();
  best_quality = 0;
}

void DelaySearch::stop() {
  finding = requested = false;
  found.reset();
}

bool DelaySearch::offer(const std::optional<tf::FoundDelay>& result) {
  // A weak result still raises the bar a later one has to clear.
  if (!result || !(result->quality > best_quality)) return false;
  best_quality = result->quality;
  if (!(result->quality > TRUSTED_QUALITY)) return false;
  found = result->samples;
  return true;
}

}  // namespace engine::analyzer
