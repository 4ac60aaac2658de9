/*
 * Reads the messages a page posts and prepares its error reports for the log. Parsing is strict
 * and gives nothing for a malformed message, while the error text is shortened to fit and bad
 * bytes are replaced.
 */
#include "shell/ipc.hpp"

namespace vexa_desktop::ipc {

std::optional<IpcMessage> parse_ipc_message(std::string_view text) {
  int methods = 0, params = 0;
  // Counts the top-level keys as they are read: the parsed object keeps only one of each.
  auto count_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Keys directly inside the outermost object have depth 1, so a "method" nested in the params
    // is not counted. Two top-level "method" keys give a count of 2, and the message is refused
    // below.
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

namespace {

constexpr std::size_t max_message_chars = 2000;
constexpr std::size_t max_place_chars = 200;
constexpr std::size_t max_error_bytes = 4096;

// The first `count` characters of UTF-8 `text` (continuation bytes are 10xxxxxx).
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t end = 0, chars = 0;
  while (end < text.size() && chars < count) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  return text.substr(0, end);
}

}  // namespace

std::string js_error_text(const nlohmann::json& params) {
  nlohmann::json cut = params;
  if (cut.is_object()) {
    if (auto msg = cut.find("msg"); msg != cut.end() && msg->is_string())
      *msg = first_chars(msg->get<std::string>(), max_message_chars);
    if (auto at = cut.find("at"); at != cut.end() && at->is_string())
      *at = first_chars(at->get<std::string>(), max_place_chars);
  }
  // The replace handler puts U+FFFD for invalid UTF-8, where the default would throw.
  std::string text = cut.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() <= max_error_bytes) return text;
  // Backs up to the start of a character: if a three-byte one begins at byte 4095, the cut moves
  // from 4096 to 4095. Text cut here is no longer complete JSON.
  std::size_t end = max_error_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace vexa_desktop::ipc
