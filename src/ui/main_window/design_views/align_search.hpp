#pragma once
// The searches behind the Align tab's mode buttons: how the aligned source A and the reference B
// combine, answered with candidates and a result text, or a failure text. Pure functions of a
// copy of the project, so they run on the blocking pool.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/align/align.hpp"
#include "src/engine/design/design.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/design_views/align_session.hpp"

namespace ui::main_window {

// What a search reads, copied out of the window.
struct SearchInputs {
  std::vector<engine::trace::Trace> traces;
  engine::design::Design design;
  std::string position;  // the current measurement position
};

struct SearchResult {
  std::vector<AlignCandidate> candidates;  // best first
  std::string text;
  std::optional<engine::align::Alignment> alignment;  // the Delay search's curve
};

inline constexpr std::string_view NO_OVERLAP = "No overlap: both traces need confident points within 10 dB of each other";

std::expected<SearchResult, std::string> search_alignment(const SearchInputs& in, const std::string& a,
                                                          const std::string& b, AlignMode mode);

}  // namespace ui::main_window
