/*
 * Builds HTML from plain text in one pass over its lines. notes_html trims each line and hands it
 * to `handle`, which either writes a list item or heading at once or adds the line to `paragraph`;
 * `flush` writes the gathered paragraph out. An open list and a gathered paragraph never exist
 * together, since each is ended before the other starts.
 */
#include "api/client/update/notes_html.hpp"

#include <array>
#include <utility>

namespace api::client::update {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte leaves UTF-8 intact: the bytes of a multi-byte character are 0x80 or more
  // and match no case.
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string notes_html(std::string_view text) {
  // Tested in this order, so "### " is not taken for "# ".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> headings{
      {{"### ", "h3"}, {"## ", "h2"}, {"# ", "h1"}}};
  std::string out;
  std::string paragraph;
  bool in_list = false;
  const auto flush = [&] {
    if (paragraph.empty()) return;
    out += "<p>" + paragraph + "</p>";
    paragraph.clear();
  };
  const auto handle = [&](std::string_view line) {
    // A bare "- " has been trimmed to "-" by now and becomes paragraph text.
    if (line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* "))) {
      flush();
      if (!in_list) out += "<ul>";
      in_list = true;
      out += "<li>" + escape_html(line.substr(2)) + "</li>";
      return;
    }
    if (in_list) out += "</ul>";
    in_list = false;
    for (const auto& [marker, tag] : headings) {
      // "#### x" matches no marker and ends up in the paragraph.
      if (!line.starts_with(marker)) continue;
      flush();
      out += "<" + std::string(tag) + ">" + escape_html(line.substr(marker.size())) + "</" + std::string(tag) + ">";
      return;
    }
    if (line.empty()) {
      flush();
      return;
    }
    if (!paragraph.empty()) paragraph += "<br>";
    paragraph += escape_html(line);
  };
  std::size_t at = 0;
  // Text ending in a line break gives one last empty line, which only closes what is open.
  while (true) {
    const auto end = text.find('\n', at);
    handle(trim(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (in_list) out += "</ul>";
  flush();
  return out;
}

}  // namespace api::client::update
