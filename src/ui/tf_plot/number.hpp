#pragma once
// Numbers as plot paths and plot data texts write them.
#include <string>

namespace ui::tf_plot {

// The shortest decimal form that reads back as the same float, never with an exponent
// (1000 is "1000", 1000/3 is "333.33334").
void append_number(std::string& out, float v);
std::string number(float v);

}  // namespace ui::tf_plot
