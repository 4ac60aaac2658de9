#pragma once
// Numbers as plot paths and plot data texts write them.
#include <string>

namespace ui::tf_plot {

// The shortest decimal form that reads back as the same float, never with an exponent
// (1000 is "1000", 1000/3 is "333.33334").
void append_number(std::string& out, float v);
std::string number(float v);
// With a fixed number of decimals, rounded from the float's exact value ("-3.5", "0.98").
void append_fixed(std::string& out, float v, int decimals);

}  // namespace ui::tf_plot
