#include "shell/script_literal.hpp"

namespace vexa_desktop {

std::string script_literal(const nlohmann::json& value) {
  std::string json = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9; nowhere else in UTF-8 do these bytes follow.
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
        (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += json[i];
  }
  return out;
}

std::string script_string(std::string_view text) { return script_literal(nlohmann::json(std::string(text))); }

}  // namespace vexa_desktop
