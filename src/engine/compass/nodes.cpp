// Parameter lines to node records, by the classes of each parameter's key word.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "src/engine/compass/file.hpp"

namespace engine::compass {

namespace {

// Decides which chain of classes follows a record's own classes and how its value is stored:
// Container writes none, Switch one byte, Number eight and Integer four, the last three after a
// leading zero byte.
enum class Kind { Container, Switch, Number, Integer };

// Every class name the file uses: the own classes of the key words and the chains of the
// value kinds.
constexpr std::string_view CLASSES[] = {
    "GalileoOutputEqualizationNode",               // 0
    "GalileoEqualizationNode",                     // 1
    "GalileoOutputParametricEqNode",               // 2
    "GalileoParametricEqNode",                     // 3
    "GalileoParametricBandNode",                   // 4
    "GalileoTruShapingEqNode",                     // 5
    "GalileoLorenteShapingEqNode",                 // 6
    "GalileoHighLowPassNode",                      // 7
    "GalileoArrayProcessorHighPassFilterNode",     // 8
    "GalileoArrayProcessorHighLowPassFilterNode",  // 9
    "GalileoArrayProcessorLowPassFilterNode",      // 10
    "GalileoBypassNode",                           // 11
    "GalileoGainNode",                             // 12
    "GalileoFrequencyNode",                        // 13
    "GalileoBandwidthNode",                        // 14
    "GalileoLorenteShapingOrderNode",              // 15
    "ObjectNode",                                  // 16
    "TreeNode",                                    // 17
    "Persistent",                                  // 18
    "GalileoBoolNode",                             // 19
    "BoolParameterNode",                           // 20
    "BoolParameter",                               // 21
    "Parameter",                                   // 22
    "GalileoFloatNode",                            // 23
    "DoubleParameterNode",                         // 24
    "DoubleParameter",                             // 25
    "GalileoEnumNode",                             // 26
    "EnumParameterNode",                           // 27
    "EnumParameter",                               // 28
    "IntParameter",                                // 29
};

using Chain = std::span<const std::uint8_t>;

// Indices into CLASSES, written in this order after the own classes. Reordering CLASSES means
// renumbering these chains and KEY_WORDS, since nothing else ties a number to its name.
constexpr std::uint8_t CONTAINER_CHAIN[] = {16, 17, 18};
constexpr std::uint8_t SWITCH_CHAIN[] = {19, 20, 16, 17, 18, 21, 22, 18};
constexpr std::uint8_t NUMBER_CHAIN[] = {23, 24, 16, 17, 18, 25, 22, 18};
constexpr std::uint8_t INTEGER_CHAIN[] = {26, 27, 16, 17, 18, 28, 29, 22, 18};

Chain chain_of(Kind k) {
  switch (k) {
    case Kind::Container:
      return CONTAINER_CHAIN;
    case Kind::Switch:
      return SWITCH_CHAIN;
    case Kind::Number:
      return NUMBER_CHAIN;
    case Kind::Integer:
      return INTEGER_CHAIN;
  }
  return {};
}

// Ties a key to its classes. An own entry of -1 writes nothing, so gainSelect and type start
// straight with the chain of their kind.
struct KeyWord {
  std::string_view key;
  std::array<std::int8_t, 2> own;  // indices into CLASSES; -1 for none
  Kind kind;
};

// Matched on the whole key, so gain and gainSelect don't collide whatever their order. A new
// parameter name in the listing needs a row here, or nodes_of fails the export.
constexpr KeyWord KEY_WORDS[] = {
    {"equalization", {0, 1}, Kind::Container},
    {"parametric", {2, 3}, Kind::Container},
    {"band", {4, -1}, Kind::Container},
    {"truShaping", {5, -1}, Kind::Container},
    {"lorenteShaping", {6, -1}, Kind::Container},
    {"highLowPass", {7, -1}, Kind::Container},
    {"arrayProcessorHighPassFilter", {8, 9}, Kind::Container},
    {"arrayProcessorLowPassFilter", {10, 9}, Kind::Container},
    {"bypass", {11, -1}, Kind::Switch},
    {"gainSelect", {-1, -1}, Kind::Switch},
    {"gain", {12, -1}, Kind::Number},
    {"frequency", {13, -1}, Kind::Number},
    {"bandwidth", {14, -1}, Kind::Number},
    {"type", {-1, -1}, Kind::Integer},
    {"GalileoLorenteShapingOrderNode", {15, -1}, Kind::Integer},
};

constexpr std::string_view PREFIX = "galileo.";
constexpr std::string_view SEPARATOR = " = ";

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// Writes the name behind its u32 length, then three bytes: 00, 03 or 01, and 01. The 03 goes to
// exactly the three names tested here; EnumParameter gets 01 like the others.
void put_class(std::string& out, std::string_view name) {
  put_u32(out, static_cast<std::uint32_t>(name.size()));
  out += name;
  const bool parameter = name == "IntParameter" || name == "BoolParameter" || name == "DoubleParameter";
  out += '\0';
  out += static_cast<char>(parameter ? 3 : 1);
  out += '\1';
}

// The last dotted component without its trailing digits and underscores.
std::string_view key_of(std::string_view path) {
  // Without a dot rfind returns npos, and npos + 1 wraps to 0, so the whole path is taken.
  std::string_view last = path.substr(path.rfind('.') + 1);
  // Index suffixes go, so band_10 becomes band and gain_4 becomes gain. An all-digit component
  // ends up empty and matches no key.
  while (!last.empty() && (last.back() == '_' || (last.back() >= '0' && last.back() <= '9')))
    last.remove_suffix(1);
  return last;
}

std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The value's bytes after the 00 that leads them, or false when the text does not read.
bool put_value(std::string& out, Kind kind, std::string_view text) {
  const std::string_view v = trimmed(text);
  const char* end = v.data() + v.size();
  switch (kind) {
    case Kind::Container:
      return true;
    case Kind::Switch:
      if (v != "true" && v != "false") return false;
      out += '\0';
      out += static_cast<char>(v == "true" ? 1 : 0);
      return true;
    case Kind::Number: {
      // Read as a double from the decimal text, so a float listed as "0.1" is stored as the double
      // nearest 0.1, not as the widened float.
      double x = 0;
      const auto [at, ec] = std::from_chars(v.data(), end, x);
      // The whole text has to be used up: "1.5x" stops early and fails. from_chars also reads nan
      // and inf, which isfinite turns away.
      if (ec != std::errc{} || at != end || !std::isfinite(x)) return false;
      out += '\0';
      const auto bits = std::bit_cast<std::uint64_t>(x);
      // Most significant byte first: 1.0 becomes 3F F0 and six zero bytes.
      for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xff);
      return true;
    }
    case Kind::Integer: {
      // from_chars takes no plus sign, so one is removed here. A minus sign or a value above
      // 4294967295 fails the read.
      std::string_view digits = v.starts_with('+') ? v.substr(1) : v;
      std::uint32_t n = 0;
      const auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (digits.empty() || ec != std::errc{} || at != digits.data() + digits.size()) return false;
      out += '\0';
      put_u32(out, n);
      return true;
    }
  }
  return false;
}

}  // namespace

// Appends one record for each parameter line: path length, path, two zero bytes, the classes, the
// value. Lines without the prefix or the separator, such as headings and blanks, are passed over
// uncounted. An unknown key or an unreadable value returns an error, and the records gathered so
// far are lost.
std::expected<Nodes, std::string> nodes_of(std::string_view listing) {
  Nodes n;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t sep = line.find(SEPARATOR);
    if (!line.starts_with(PREFIX) || sep == std::string_view::npos) continue;
    const std::string_view path = line.substr(0, sep);
    const std::string_view value = line.substr(sep + SEPARATOR.size());
    const std::string_view key = key_of(path);
    const auto* word = std::find_if(std::begin(KEY_WORDS), std::end(KEY_WORDS),
                                    [key](const KeyWord& w) { return w.key == key; });
    if (word == std::end(KEY_WORDS))
      return std::unexpected(fmt::format("Compass file: no class for '{}'", key));

    std::string& out = n.records;
    put_u32(out, static_cast<std::uint32_t>(path.size()));
    out += path;
    out.append(2, '\0');
    bool first = true;
    const auto entry = [&](std::string_view name) {
      // Two zero bytes go between classes but not before the first, which already follows the two
      // after the path.
      if (!first) out.append(2, '\0');
      first = false;
      put_class(out, name);
    };
    // For a bypass line this and the next loop write GalileoBypassNode and the eight names of
    // SWITCH_CHAIN, nine classes in all.
    for (const std::int8_t own : word->own)
      if (own >= 0) entry(CLASSES[static_cast<std::size_t>(own)]);
    for (const std::uint8_t c : chain_of(word->kind)) entry(CLASSES[c]);
    if (!put_value(out, word->kind, value))
      return std::unexpected(fmt::format("Compass file: bad value '{}' for {}", value, path));
    // settings_file writes this count ahead of the records, so it must rise once per record.
    ++n.count;
  }
  return n;
}

}  // namespace engine::compass
