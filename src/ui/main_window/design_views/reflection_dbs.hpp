#pragma once
// Per trace, the dB change at each display point when its reflections are taken out.
#include <vector>

#include "src/engine/trace/trace.hpp"

namespace ui::main_window {

std::vector<std::vector<float>> reflection_dbs_of(const std::vector<engine::trace::Trace>& traces);

}  // namespace ui::main_window
