#pragma once
// The design tools' own state: the alignment session, the fit's choices and runs, and whether
// the shaping card is open.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/eqfit/fit.hpp"
#include "src/ui/main_window/design_views/align_session.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

// The source a fit was for and the (low Hz, high Hz) spans where its seats disagree.
using FitDisagreement = std::pair<std::string, std::vector<std::pair<float, float>>>;

struct ToolCells {
  vdom::Signal<std::optional<AlignSession>> align_session;
  vdom::Signal<FitDisagreement> fit_disagreement;
  std::shared_ptr<std::uint64_t> fit_run;  // the number of the newest Fit started
  vdom::Signal<float> fit_boost_db;
  vdom::Signal<engine::eqfit::FitWhat> fit_what;
  vdom::Signal<bool> shaping_open;
};

}  // namespace ui::main_window
