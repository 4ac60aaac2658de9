// Reads arbitrary bytes as a few record and variant types; whatever reads must write in both
// layouts and read back to the same value (compared through its compact text, which keeps every
// float's bits except a NaN's payload). The same bytes also build values directly, nested up to
// past the budget: whatever of them writes must read back the same.
#include <bit>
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

#include <fuzzer/FuzzedDataProvider.h>

#include "src/kvn/kvn.hpp"

namespace fz {

enum class Curve { Flat, LivePa };
// check() compares written texts with each other, never with the input, so reading "LivePaB" and
// writing the other spelling is no mismatch.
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
// The fields differ in how they treat absence: flipped is written only when true, so a false one
// must come back from its absence, while a missing zone_eq means true, as the member's own initial
// value does.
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
// Between them the alternatives carry no payload, one bare value, named fields or positional
// fields, so one Command type exercises four forms.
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

// Input that does not read ends the check quietly. From then on the compact text stands for the
// value, because the types define no equality and a NaN would differ even from itself.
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
  // A line feed inside a string has to be written escaped for this to hold.
  if (compact->find('\n') != std::string::npos) die("line feed in compact text", *compact, "");
  for (const std::string* text : {&*compact, &*pretty}) {
    auto again = kvn::from_text<T>(*text);
    if (!again) die("written text does not read", *text, again.error());
    auto rewritten = kvn::to_compact(*again);
    if (!rewritten || *rewritten != *compact) die("value changed", *compact, rewritten.value_or(""));
  }
}

// Values built from the input's bytes: any text (valid UTF-8 or not), any float bits, any
// integers, and nodes nested as deep as the bytes say.
class Builder {
 public:
  // Keeps a reference, so the provider must outlive the builder. Calls share its position, and
  // once the bytes run out it returns the lowest value of a range, false or empty text, so the
  // loops here get a count of 0 and stop.
  explicit Builder(FuzzedDataProvider& in) : in_(in) {}

  std::string text() { return in_.ConsumeRandomLengthString(24); }
  // Casting raw bits reaches infinities, NaNs, negative zero and subnormals; 0x7F800000, for one,
  // is infinity.
  float f32() { return std::bit_cast<float>(in_.ConsumeIntegral<std::uint32_t>()); }

  // Braces evaluate left to right, so the same bytes fill the same fields under any compiler.
  Point point() { return {f32(), f32(), f32(), f32()}; }

  Settings settings() {
    Settings s;
    s.host = text();
    if (in_.ConsumeBool()) s.device = text();
    for (int i = in_.ConsumeIntegralInRange(0, 8); i > 0; --i)
      s.channels.push_back(in_.ConsumeIntegral<std::uint16_t>());
    s.rate = std::bit_cast<double>(in_.ConsumeIntegral<std::uint64_t>());
    if (in_.ConsumeBool()) s.target = in_.ConsumeBool() ? Curve::Flat : Curve::LivePa;
    s.zone_eq = in_.ConsumeBool();
    s.flipped = in_.ConsumeBool();
    // A repeated key overwrites its earlier entry, so three draws of "a" leave one count. The
    // value is drawn before its key, as the right side of an assignment is evaluated first.
    for (int i = in_.ConsumeIntegralInRange(0, 3); i > 0; --i)
      s.counts[text()] = in_.ConsumeIntegral<std::int64_t>();
    s.gains = {f32(), f32(), f32()};
    s.ids = {in_.ConsumeIntegral<std::int8_t>(), in_.ConsumeIntegral<std::uint64_t>()};
    for (int i = in_.ConsumeIntegralInRange(0, 4); i > 0; --i) s.points.push_back(point());
    return s;
  }

  // The range matches the six alternatives of Command in order; a new one needs a wider range and
  // its own case, since the default builds Result.
  Command command() {
    switch (in_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        return Start{};
      case 1:
        return SetDelay{f32()};
      case 2:
        return SetSettings{settings()};
      case 3:
        return Store{text(), text()};
      case 4:
        return At{in_.ConsumeIntegral<std::int32_t>(), in_.ConsumeIntegral<std::uint8_t>()};
      default:
        if (in_.ConsumeBool()) return Result{text()};
        return Result{std::unexpected(text())};
    }
  }

  // A node `depth` levels deep along its first child, with a few siblings on the way.
  Node node(int depth) {
    Node n;
    if (in_.ConsumeBool()) n.command = command();
    // Only the first child receives the remaining depth; its siblings are empty nodes. Size thus
    // grows by at most three nodes a level instead of multiplying: depth 2 gives at most 7 nodes,
    // depth 80 at most 241.
    if (depth > 0) {
      n.kids.push_back(node(depth - 1));
      for (int i = in_.ConsumeIntegralInRange(0, 2); i > 0; --i) n.kids.emplace_back();
    }
    return n;
  }

 private:
  FuzzedDataProvider& in_;
};

// Each layout is tried on its own: a refusal skips that layout, but text that is written must read
// back. The compact form is the yardstick for both, so a value that writes only in the pretty
// layout fails too.
template <class T>
void check_built(const T& value) {
  for (auto write : {kvn::to_compact<T>, kvn::to_pretty<T>}) {
    auto text = write(value);
    if (!text) continue;  // too deep, or a text that is not UTF-8
    auto back = kvn::from_text<T>(*text);
    if (!back) die("a written value does not read", *text, back.error());
    auto compact = kvn::to_compact(value);
    auto rewritten = kvn::to_compact(*back);
    if (!compact || !rewritten || *rewritten != *compact)
      die("value changed", compact.value_or(""), rewritten.value_or(""));
  }
}

}  // namespace fz

// The bytes serve first as text, which exercises the reader and its refusals, then as raw material
// for values, which reaches the writer even when no text parses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fz::check<fz::Settings>(input);
  fz::check<fz::Command>(input);
  fz::check<fz::Node>(input);
  fz::check<std::vector<std::optional<float>>>(input);

  FuzzedDataProvider in(data, size);
  fz::Builder build(in);
  // The depth is drawn first, then the node, the settings and the samples take what is left, so
  // reordering these calls changes what a stored input builds.
  fz::check_built(build.node(in.ConsumeIntegralInRange(0, 80)));
  fz::check_built(build.settings());
  std::vector<std::int16_t> samples;
  for (int i = in.ConsumeIntegralInRange(0, 64); i > 0; --i)
    samples.push_back(in.ConsumeIntegral<std::int16_t>());
  fz::check_built(samples);
  return 0;
}
