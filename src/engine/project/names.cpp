#include "src/engine/project/names.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string_view>

#include "src/kvn/unicode.hpp"

namespace engine::project {
namespace {

constexpr std::size_t max_chars = 64;
constexpr std::size_t MOST_UTF8_BYTES = 4;

constexpr std::string_view general_error =
    "A project name is up to 64 characters, without / \\ : * ? \" < > | or a dot at either end";

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::u32string chars(std::string_view text) {
  const icu::UnicodeString u = unicode(text);
  std::u32string out;
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    out.push_back(static_cast<char32_t>(u.char32At(i)));
  return out;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) kvn::detail::append_utf8(out, c);
  return out;
}

bool is_white(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// The byte length of the white-space character that `s` begins with; 0 when it begins with
// anything else, an invalid sequence included (it reads as U+FFFD, which is no white space).
std::size_t white_in_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return is_white(lead) ? 1 : 0;
  const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  if (s.size() < length || !kvn::detail::is_utf8(s.substr(0, length))) return 0;
  std::size_t decoded = 0;
  return is_white(kvn::detail::decode_utf8(s, 0, decoded)) && decoded == length ? length : 0;
}

// The same for the character that `s` ends with.
std::size_t white_at_end(std::string_view s) {
  if (s.empty()) return 0;
  if (static_cast<unsigned char>(s.back()) < 0x80)
    return is_white(static_cast<unsigned char>(s.back())) ? 1 : 0;
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < MOST_UTF8_BYTES &&
         (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80)
    --start;
  const std::string_view last = s.substr(start);
  return white_in_front(last) == last.size() ? last.size() : 0;
}

// The text without white space at either end, trimmed on its bytes.
std::string_view trim_bytes(std::string_view s) {
  while (const std::size_t n = white_in_front(s)) s.remove_prefix(n);
  while (const std::size_t n = white_at_end(s)) s.remove_suffix(n);
  return s;
}

bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }
bool is_forbidden(char32_t c) {
  return std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

template <class Drop>
std::u32string_view trim_if(std::u32string_view s, Drop drop) {
  while (!s.empty() && drop(s.front())) s.remove_prefix(1);
  while (!s.empty() && drop(s.back())) s.remove_suffix(1);
  return s;
}
std::u32string_view trim(std::u32string_view s) { return trim_if(s, is_white); }
std::u32string_view trim_dots(std::u32string_view s) {
  return trim_if(s, [](char32_t c) { return c == '.' || is_white(c); });
}

// The part before the first dot, trimmed, in ASCII upper case.
bool reserved_stem(std::u32string_view name) {
  std::u32string stem(trim(name.substr(0, name.find(U'.'))));
  for (char32_t& c : stem)
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (stem == U"CON" || stem == U"PRN" || stem == U"AUX" || stem == U"NUL") return true;
  return stem.size() == 4 && (stem.starts_with(U"COM") || stem.starts_with(U"LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

std::expected<std::u32string_view, std::string> check(std::u32string_view text) {
  const std::u32string_view name = trim(text);
  if (name.empty() || name.front() == '.' || name.back() == '.' || name.size() > max_chars ||
      std::any_of(name.begin(), name.end(), [](char32_t c) { return is_forbidden(c) || is_control(c); }))
    return std::unexpected(std::string(general_error));
  if (reserved_stem(name))
    return std::unexpected("\"" + utf8(name) + "\" is a name Windows keeps for itself");
  return name;
}

std::u32string_view first_chars(std::u32string_view s) { return s.substr(0, max_chars); }

}  // namespace

std::expected<std::string, std::string> project_name(std::string_view text) {
  // 64 characters take at most 256 bytes: a longer core is refused before any conversion,
  // so a huge text costs no more than the look at its ends.
  const std::string_view core = trim_bytes(text);
  if (core.size() > max_chars * MOST_UTF8_BYTES) return std::unexpected(std::string(general_error));
  const std::u32string all = chars(core);
  auto name = check(all);
  if (!name) return std::unexpected(std::move(name.error()));
  return utf8(*name);
}

std::string valid_name(std::string_view text) {
  // Only the first 64 characters left after the drops count, so growing starts of the text
  // are converted until they give more than that: a huge text costs no more than its start.
  // A start cut inside a character ends in one replacement character, past the 64 kept.
  std::u32string mapped;
  for (std::size_t take = max_chars * MOST_UTF8_BYTES;; take *= 4) {
    const bool whole = take >= text.size();
    mapped.clear();
    for (char32_t c : chars(whole ? text : text.substr(0, take))) {
      if (is_control(c)) continue;
      mapped.push_back(is_forbidden(c) ? U'-' : c);
    }
    if (whole || trim_dots(mapped).size() > max_chars) break;
  }
  const std::u32string_view name = trim_dots(first_chars(trim_dots(mapped)));
  if (name.empty()) return "Imported";
  if (check(name)) return utf8(name);
  // A reserved device stem: "CON" becomes "CON-", "con.txt" becomes "con-.txt".
  const std::size_t dot = name.find(U'.');
  std::u32string renamed(name.substr(0, dot));
  renamed += U'-';
  if (dot != std::u32string_view::npos) renamed += name.substr(dot);
  const std::u32string_view again = trim_dots(first_chars(renamed));
  if (check(again)) return utf8(again);
  return "Imported";
}

std::string numbered_name(std::string_view base, unsigned long i) {
  const std::string number = std::to_string(i);
  const std::u32string all = chars(base);
  std::u32string_view kept(all);
  kept = kept.substr(0, max_chars - 1 - std::min(number.size(), max_chars - 1));
  while (!kept.empty() && is_white(kept.back())) kept.remove_suffix(1);
  return utf8(kept) + " " + number;
}

std::string lower(std::string_view text) {
  std::string out;
  unicode(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string lossy_utf8(std::string_view bytes) { return kvn::detail::lossy_utf8(bytes); }

bool same_project(std::string_view a, std::string_view b) {
  return lower(utf8(trim(chars(a)))) == lower(utf8(trim(chars(b))));
}

bool overwrites(std::string_view new_name, std::string_view open_name, bool stored_exists) {
  if (!stored_exists) return false;
  return lower(utf8(trim(chars(new_name)))) != lower(open_name);
}

}  // namespace engine::project
