#pragma once
// Numbers typed by the user.
#include <optional>
#include <string_view>

namespace shared_ui::components {

// A decimal number (optional sign, digits, optional fraction and exponent) that is finite;
// anything else, "inf", "nan" and hexadecimal included, is none.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace shared_ui::components
