#pragma once
// One source's strip card on the Align tab: gain, delay, polarity, the two crossover filters,
// reset and the button that opens an alignment. Every change goes out as a whole new strip.
#include <string>

#include "src/engine/design/design.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

using StripCallback = vdom::Callback<void(engine::design::Source)>;

struct StripCardProps {
  std::string name;
  engine::design::Source strip;  // as the caller last saw it
  bool can_align = false;
  vdom::Signal<engine::design::Design> design;  // handlers read the strip afresh from here
  StripCallback on_change;
  vdom::Callback<void(std::string)> on_align;
  friend bool operator==(const StripCardProps&, const StripCardProps&) = default;
};

vdom::Node strip_card(const StripCardProps& p);

// The changes the card's controls make. A delay below 0 or not a number gives 0; a corner
// below 10 Hz or not a number gives 10 Hz.
void reset_strip(engine::design::Source& strip);
void set_strip_delay(engine::design::Source& strip, double ms);
void set_filter_corner(engine::design::Filter& filter, double hz);

}  // namespace ui::main_window
