#pragma once
// Numbers as the components write them into style texts and attributes.
#include <string>

namespace shared_ui::components {

// The shortest decimal form that reads back as the same number, never with an exponent
// (112.5, 80, -3.25).
std::string shortest(float v);
std::string shortest(double v);
// Exactly `decimals` digits after the point, rounded from the exact value (a tie to even).
std::string fixed(double v, int decimals);

}  // namespace shared_ui::components
