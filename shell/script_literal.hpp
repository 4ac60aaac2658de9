#pragma once
// Values written into page scripts. Every script the shell builds from values goes through
// here: a JSON text is a valid JavaScript literal once U+2028 and U+2029 are escaped (older
// engines end a string at them), and NUL is written \u0000, never \0 before a digit.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa_desktop {

// `value` as a JavaScript literal; invalid UTF-8 in its texts becomes U+FFFD.
std::string script_literal(const nlohmann::json& value);
// `text` as a JavaScript string literal.
std::string script_string(std::string_view text);

}  // namespace vexa_desktop
