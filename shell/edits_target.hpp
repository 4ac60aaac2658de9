#pragma once
// The connection check of the edit channel: "/<webview id>/<client key text>".
#include <cstdint>
#include <expected>
#include <string_view>

namespace vexa_desktop::edits {

struct Refusal {
  unsigned status;        // 400 or 403
  std::string_view text;  // the answer's whole body
};

// The webview id of an acceptable request target, or the answer that refuses it.
std::expected<std::uint32_t, Refusal> check_edits_target(std::string_view target,
                                                         std::string_view client_key_text);

}  // namespace vexa_desktop::edits
