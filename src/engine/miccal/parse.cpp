/*
 * Turns calibration text into frequency / dB pairs sorted by frequency. The text is first cut into
 * trimmed lines, dropping blank and comment lines. The kept lines are then looked at together to
 * decide whether a comma is a decimal mark or a separator, since one line alone can't always tell.
 * Only after that is each line split into fields and its first two read as numbers. A line without
 * two usable numbers, such as a header, is skipped rather than failing the file.
 */
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "src/engine/miccal/miccal.hpp"
#include "src/kvn/unicode.hpp"

namespace engine::miccal {
namespace {

bool is_white(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// The text's pieces between separators (white space, and the given ASCII characters);
// empty pieces are dropped.
std::vector<std::string_view> split(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0, pos = 0;
  while (pos < line.size()) {
    std::size_t len = 1;
    const char32_t c = kvn::detail::decode_utf8(line, pos, len);
    // Without the ASCII test the cast to char would keep only the low byte, and U+012C would pass
    // for a comma (0x2C).
    if (is_white(c) || (c < 0x80 && separators.find(static_cast<char>(c)) != std::string_view::npos)) {
      if (pos > start) pieces.push_back(line.substr(start, pos - start));
      start = pos + len;
    }
    pos += len;
  }
  if (pos > start) pieces.push_back(line.substr(start, pos - start));
  return pieces;
}

std::string_view trim(std::string_view s) {
  std::size_t first = 0;
  while (first < s.size()) {
    std::size_t len = 1;
    if (!is_white(kvn::detail::decode_utf8(s, first, len))) break;
    first += len;
  }
  std::size_t end = s.size();
  while (end > first) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a space of several bytes
    // such as U+00A0 is decoded whole.
    std::size_t start = end - 1;
    while (start > first && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 1;
    if (!is_white(kvn::detail::decode_utf8(s, start, len))) break;
    end = start;
  }
  return s.substr(first, end - first);
}

// Pieces split at white space and ";", each stripped of commas at both ends.
std::vector<std::string_view> loose_fields(std::string_view line) {
  std::vector<std::string_view> out;
  // Commas inside a piece stay: "1000, -0,5" gives "1000" and "-0,5".
  for (auto piece : split(line, ";")) {
    while (!piece.empty() && piece.front() == ',') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ',') piece.remove_suffix(1);
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

// A decimal number: optional sign, digits with an optional fraction or a fraction alone,
// optional exponent. Out of range values are infinite or zero, as their size says.
std::optional<float> number(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  // from_chars would also take "inf", "nan" and a second minus as in "+-3"; requiring a digit or a
  // point first keeps them out.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.'))
    return std::nullopt;
  const bool negative = s.front() == '-';
  float v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    double wide = 0;
    std::from_chars(body.data(), body.data() + body.size(), wide, std::chars_format::general);
    v = wide > 1 ? INFINITY : 0.0f;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

}  // namespace

std::expected<Calibration, std::string> parse(std::string_view given) {
  // The character scans below need whole UTF-8 sequences.
  const std::string repaired = kvn::detail::is_utf8(given) ? std::string() : kvn::detail::lossy_utf8(given);
  // The pieces below are views into this text, so it has to stay alive until the pairs are built.
  const std::string_view text = repaired.empty() ? given : repaired;
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, (last ? text.size() : end) - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty() && line.front() != '#' && line.front() != '*' && line.front() != ';')
      kept.push_back(line);
    if (last) break;
    start = end + 1;
  }

  const bool any_dot = std::any_of(kept.begin(), kept.end(), [](auto l) { return l.find('.') != l.npos; });
  // One line settles it for the whole text: "1000,5 -3,2" has a comma in both of its first fields,
  // so commas are decimal marks. "1000,-3" is a single loose field and leaves the comma a
  // separator, as does a point anywhere in the kept lines.
  const bool decimal_comma = !any_dot && std::any_of(kept.begin(), kept.end(), [](auto l) {
    auto f = loose_fields(l);
    return f.size() >= 2 && f[0].find(',') != f[0].npos && f[1].find(',') != f[1].npos;
  });

  Calibration pairs;
  for (auto line : kept) {
    std::vector<std::string> fields;
    if (decimal_comma) {
      for (auto f : loose_fields(line)) {
        std::string s(f);
        std::replace(s.begin(), s.end(), ',', '.');
        fields.push_back(std::move(s));
      }
    } else {
      for (auto f : split(line, ",;")) fields.emplace_back(f);
    }
    if (fields.size() < 2) continue;
    const auto freq = number(fields[0]);
    const auto db = number(fields[1]);
    // Frequencies must be above zero because load() interpolates over the logarithm of their
    // ratios.
    if (!freq || !db || !std::isfinite(*freq) || !(*freq > 0) || !std::isfinite(*db)) continue;
    pairs.emplace_back(*freq, *db);
  }
  // Stable, so pairs of equal frequency keep the order they had in the text.
  std::stable_sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first < b.first; });
  if (pairs.empty()) return std::unexpected("no frequency / dB pairs found");
  return pairs;
}

}  // namespace engine::miccal
