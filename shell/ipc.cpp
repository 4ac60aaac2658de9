#include "shell/ipc.hpp"

namespace vexa_desktop::ipc {

std::optional<IpcMessage> parse_ipc_message(std::string_view text) {
  int methods = 0, params = 0;
  // Counts the top-level keys as they are read: the parsed object keeps only one of each.
  auto count_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      if (parsed == "method") ++methods;
      if (parsed == "params") ++params;
    }
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text, count_keys, false);
  if (value.is_discarded()) return std::nullopt;
  if (value.is_array() && value.size() == 2 && value[0].is_string()) {
    return IpcMessage{value[0].get<std::string>(), value[1]};
  }
  if (value.is_object() && methods == 1 && params == 1 && value["method"].is_string()) {
    return IpcMessage{value["method"].get<std::string>(), value["params"]};
  }
  return std::nullopt;
}

}  // namespace vexa_desktop::ipc
