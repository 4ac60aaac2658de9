/*
 * Checks a page's request target in order: the query is cut off, outer slashes are trimmed, then
 * the first segment must be a webview id and the second the client key. The id is judged first, so
 * a target wrong in both gets 400, not 403.
 */
#include "shell/edits_target.hpp"

#include <charconv>

#include "shell/key.hpp"

namespace vexa_desktop::edits {

namespace {

std::string_view path_of(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  // A target such as "?a" leaves nothing before the query and counts as the root.
  return path.empty() ? std::string_view("/") : path;
}

std::string_view trim_slashes(std::string_view text) {
  std::size_t first = text.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  // "//7/abc/" becomes "7/abc".
  return text.substr(first, text.find_last_not_of('/') - first + 1);
}

// Decimal, one optional "+", no sign otherwise, within 32 bits.
bool parse_id(std::string_view text, std::uint32_t& id) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Refuses a lone "+" and a second sign, as in "++7".
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // "7x" fails because parsing stops early, 4294967296 because it overflows.
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::expected<std::uint32_t, Refusal> check_edits_target(std::string_view target,
                                                         std::string_view client_key_text) {
  std::string_view rest = trim_slashes(path_of(target));
  std::size_t cut = rest.find('/');
  std::uint32_t id = 0;
  if (!parse_id(rest.substr(0, cut), id)) {
    return std::unexpected(Refusal{400, "Bad Request: Invalid webview ID"});
  }
  if (cut == std::string_view::npos) return std::unexpected(Refusal{400, "Bad Request: Missing key"});
  rest.remove_prefix(cut + 1);
  // Segments after the key are ignored: "7/abc/more" yields "abc".
  std::string_view key = rest.substr(0, rest.find('/'));
  if (!key_text_matches(key, client_key_text)) {
    return std::unexpected(Refusal{403, "Forbidden: Invalid key"});
  }
  return id;
}

}  // namespace vexa_desktop::edits
