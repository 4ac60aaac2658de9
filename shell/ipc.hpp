#pragma once
// Messages the page posts through window.ipc: {"method": text, "params": any}, or the array
// [method, params].
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa_desktop::ipc {

struct IpcMessage {
  std::string method;
  nlohmann::json params;
};

// None for anything unreadable: not JSON, text after the value, a missing or repeated
// "method" or "params", a method that is not text.
std::optional<IpcMessage> parse_ipc_message(std::string_view text);

// The "error" field of a page's "js_error" report: its params as compact JSON, with "msg" cut to
// 2,000 characters, "at" to 200 and the whole to 4 KB, whatever the page sent.
std::string js_error_text(const nlohmann::json& params);

}  // namespace vexa_desktop::ipc
