/*
 * Decides from the Host and Origin headers alone whether a request may go on. guard_passes checks
 * that a header is readable, hands the Host to host_accepted, and then compares the Origin with
 * the Host as it was sent. Nothing is resolved by DNS; names are judged by their text.
 */
#include "src/web/guard.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>

namespace web {

namespace {

// The leading dot makes an ending match whole labels only: "box.lan" passes, "box.mylan" does not.
constexpr std::array<std::string_view, 5> LOCAL_ENDINGS{".local", ".lan", ".home", ".home.arpa", ".internal"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t'; }

bool address_literal(const std::string& name) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, name.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool visible_ascii(std::string_view text) {
  // Bytes above 0x7E fail whether char is signed or not: as negative values they fall below 0x20.
  return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

bool host_accepted(std::string_view host) {
  while (!host.empty() && is_space(host.front())) host.remove_prefix(1);
  while (!host.empty() && is_space(host.back())) host.remove_suffix(1);
  std::string text(host);
  std::ranges::transform(text, text.begin(), lower);

  std::string name;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    // For "[::1]:80" the bracket closes at 4, so three characters from 1 give "::1".
    name = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (const auto colon = text.rfind(':');
             colon != std::string::npos &&
             std::all_of(text.begin() + colon + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    name = text.substr(0, colon);
  } else {
    name = text;
  }
  while (!name.empty() && name.back() == '.') name.pop_back();

  if (name.empty()) return false;
  if (address_literal(name)) return true;
  if (name.find('.') == std::string::npos) return true;
  return std::ranges::any_of(LOCAL_ENDINGS, [&](std::string_view ending) { return name.ends_with(ending); });
}

bool guard_passes(std::optional<std::string_view> host, std::optional<std::string_view> origin) {
  // A missing Host is treated like an unreadable one: the request passes only without an Origin.
  const bool usable_host = host && visible_ascii(*host);
  if (usable_host && !host_accepted(*host)) return false;
  if (origin) {
    if (!usable_host || !visible_ascii(*origin)) return false;
    const auto scheme_end = origin->find("://");
    if (scheme_end == std::string_view::npos) return false;
    if (!equal_ignoring_case(origin->substr(scheme_end + 3), *host)) return false;
  }
  return true;
}

}  // namespace web
