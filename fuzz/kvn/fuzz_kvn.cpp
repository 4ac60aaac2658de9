// Reads arbitrary bytes as a few record and variant types; whatever reads must write in both
// layouts and read back to the same value (compared through its compact text, which keeps every
// float's bits except a NaN's payload).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/kvn/kvn.hpp"

namespace fz {

enum class Curve { Flat, LivePa };
constexpr auto kvn_enum(kvn::tag<Curve>) {
  return kvn::enumeration<Curve>("Curve")
      .variant(Curve::Flat, "Flat")
      .variant(Curve::LivePa, "LivePa")
      .alias("LivePaB", Curve::LivePa);
}

struct Point {
  float freq{}, mag_db{}, phase_deg{}, coherence{};
};
inline auto kvn_record(kvn::tag<Point>) {
  return kvn::record("Point", kvn::field("freq", &Point::freq), kvn::field("mag_db", &Point::mag_db),
                     kvn::field("phase_deg", &Point::phase_deg), kvn::field("coherence", &Point::coherence));
}

struct Settings {
  std::string host;
  std::optional<std::string> device;
  std::vector<std::uint16_t> channels;
  double rate{};
  std::optional<Curve> target;
  bool zone_eq = true;
  bool flipped = false;
  std::map<std::string, std::int64_t> counts;
  std::array<float, 3> gains{};
  std::pair<std::int8_t, std::uint64_t> ids;
  std::vector<Point> points;
};
inline auto kvn_record(kvn::tag<Settings>) {
  return kvn::record(
      "Settings", kvn::field("host", &Settings::host), kvn::field("device", &Settings::device),
      kvn::field("channels", &Settings::channels).or_default(), kvn::field("rate", &Settings::rate),
      kvn::field("target", &Settings::target), kvn::field("zone_eq", &Settings::zone_eq).when_missing(true),
      kvn::field("flipped", &Settings::flipped).write_if([](bool f) { return f; }),
      kvn::field("counts", &Settings::counts).or_default(),
      kvn::field("gains", &Settings::gains).or_default(), kvn::field("ids", &Settings::ids).or_default(),
      kvn::field("points", &Settings::points).or_default());
}

struct Start {};
struct SetDelay {
  float ms{};
};
struct SetSettings {
  Settings settings;
};
struct Store {
  std::string source, name;
};
struct At {
  std::int32_t x{};
  std::uint8_t y{};
};
struct Result {
  std::expected<std::string, std::string> data;
};
constexpr auto kvn_variant(kvn::tag<Start>) { return kvn::unit<Start>("Start"); }
constexpr auto kvn_variant(kvn::tag<SetDelay>) { return kvn::newtype("SetDelay", &SetDelay::ms); }
constexpr auto kvn_variant(kvn::tag<SetSettings>) {
  return kvn::newtype("SetSettings", &SetSettings::settings);
}
inline auto kvn_variant(kvn::tag<Store>) {
  return kvn::named("Store", kvn::field("source", &Store::source), kvn::field("name", &Store::name));
}
constexpr auto kvn_variant(kvn::tag<At>) { return kvn::unnamed("At", &At::x, &At::y); }
constexpr auto kvn_variant(kvn::tag<Result>) { return kvn::newtype("Result", &Result::data); }
using Command = std::variant<Start, SetDelay, SetSettings, Store, At, Result>;
constexpr auto kvn_enum(kvn::tag<Command>) { return kvn::variant_enum<Command>("Command"); }

struct Node {
  std::vector<Node> kids;
  std::optional<Command> command;
};
inline auto kvn_record(kvn::tag<Node>) {
  return kvn::record("Node", kvn::field("kids", &Node::kids).or_default(),
                     kvn::field("command", &Node::command));
}

[[noreturn]] void die(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n%s\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

template <class T>
void check(std::string_view input) {
  auto value = kvn::from_text<T>(input);
  if (!value) return;
  auto compact = kvn::to_compact(*value);
  auto pretty = kvn::to_pretty(*value);
  // A value read within the budget may still be too deep to write; both layouts agree on that.
  if (compact.has_value() != pretty.has_value())
    die("layouts disagree", compact.value_or(""), pretty.value_or(""));
  if (!compact) return;
  if (compact->find('\n') != std::string::npos) die("line feed in compact text", *compact, "");
  for (const std::string* text : {&*compact, &*pretty}) {
    auto again = kvn::from_text<T>(*text);
    if (!again) die("written text does not read", *text, again.error());
    auto rewritten = kvn::to_compact(*again);
    if (!rewritten || *rewritten != *compact) die("value changed", *compact, rewritten.value_or(""));
  }
}

}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fz::check<fz::Settings>(input);
  fz::check<fz::Command>(input);
  fz::check<fz::Node>(input);
  fz::check<std::vector<std::optional<float>>>(input);
  return 0;
}
