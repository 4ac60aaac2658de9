/*
 * Defines small value types and, beside them, the functions that tell kvn how each is spelled in
 * text. These functions take a `kvn::tag` of the type, which lets argument-dependent lookup find
 * them in this namespace, so they belong next to their types. Command joins several structs into
 * one variant: its `kvn_enum` covers the whole, while the `kvn_variant` of each alternative gives
 * the name and payload shape. The tests build values by position and compare them with ==, so
 * member order matters as much as the field names.
 */
#pragma once
// Records shaped like the system's own, for the notation's tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/kvn/kvn.hpp"

namespace sample {

enum class Curve { Flat, LivePa };
// The alias gives LivePa a second spelling for reading: both `LivePa` and `LivePaB` yield the same
// enumerator.
constexpr auto kvn_enum(kvn::tag<Curve>) {
  return kvn::enumeration<Curve>("Curve")
      .variant(Curve::Flat, "Flat")
      .variant(Curve::LivePa, "LivePa")
      .alias("LivePaB", Curve::LivePa);
}

struct Setup {
  float cycles{};
  float coherence_threshold{};
  float average_secs{};
  // May be missing from the text, in which case it reads as empty.
  std::optional<Curve> target;
  float bass_db{};
};
inline auto kvn_record(kvn::tag<Setup>) {
  return kvn::record("Setup", kvn::field("cycles", &Setup::cycles),
                     kvn::field("coherence_threshold", &Setup::coherence_threshold),
                     kvn::field("average_secs", &Setup::average_secs), kvn::field("target", &Setup::target),
                     kvn::field("bass_db", &Setup::bass_db));
}

struct AudioDevice {
  std::string id;
  std::string name;
  std::uint16_t channels{};
  // Each pair is spelled as a tuple, so an entry looks like `(48000,2)`.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> by_rate;
  bool operator==(const AudioDevice&) const = default;
};
inline auto kvn_record(kvn::tag<AudioDevice>) {
  return kvn::record("AudioDevice", kvn::field("id", &AudioDevice::id),
                     kvn::field("name", &AudioDevice::name), kvn::field("channels", &AudioDevice::channels),
                     kvn::field("by_rate", &AudioDevice::by_rate));
}

struct Point {
  float freq{};
  float mag_db{};
  float phase_deg{};
  float coherence{};
};
inline auto kvn_record(kvn::tag<Point>) {
  return kvn::record("Point", kvn::field("freq", &Point::freq), kvn::field("mag_db", &Point::mag_db),
                     kvn::field("phase_deg", &Point::phase_deg), kvn::field("coherence", &Point::coherence));
}

// Tests write Hello{9, 1765584000, 4242} by position. Swapping `version` and `pid` would still
// compile and quietly change what they check.
struct Hello {
  std::uint32_t version{};
  std::uint64_t exe_mtime{};
  std::uint32_t pid{};
  bool operator==(const Hello&) const = default;
};
inline auto kvn_record(kvn::tag<Hello>) {
  return kvn::record("Hello", kvn::field("version", &Hello::version),
                     kvn::field("exe_mtime", &Hello::exe_mtime), kvn::field("pid", &Hello::pid));
}

struct Start {
  bool operator==(const Start&) const = default;
};
struct SetDelay {
  float ms{};
  bool operator==(const SetDelay&) const = default;
};
struct Open {
  std::string name;
  bool operator==(const Open&) const = default;
};
// Both members are strings, so reordering them would go unnoticed by the compiler in initialisers
// such as Store{"S", "N"}.
struct Store {
  std::string source;
  std::string name;
  bool operator==(const Store&) const = default;
};
struct SetSettings {
  Hello settings;
  bool operator==(const SetSettings&) const = default;
};
struct Pair {
  std::int32_t a{};
  std::int32_t b{};
  bool operator==(const Pair&) const = default;
};
constexpr auto kvn_variant(kvn::tag<Start>) { return kvn::unit<Start>("Start"); }
// A newtype carries one bare value, as in `SetDelay(3)`.
constexpr auto kvn_variant(kvn::tag<SetDelay>) { return kvn::newtype("SetDelay", &SetDelay::ms); }
constexpr auto kvn_variant(kvn::tag<Open>) { return kvn::newtype("Open", &Open::name); }
// Named fields are matched by name, so `Store(name:"B",source:"A")` reads as well as the declared
// order.
inline auto kvn_variant(kvn::tag<Store>) {
  return kvn::named("Store", kvn::field("source", &Store::source), kvn::field("name", &Store::name));
}
constexpr auto kvn_variant(kvn::tag<SetSettings>) {
  return kvn::newtype("SetSettings", &SetSettings::settings);
}
// Unnamed fields are matched by position: in `Pair(1,2)` the 1 goes to `a` and the 2 to `b`,
// following the order of the member pointers.
constexpr auto kvn_variant(kvn::tag<Pair>) { return kvn::unnamed("Pair", &Pair::a, &Pair::b); }

using Command = std::variant<SetSettings, Start, SetDelay, Store, Open, Pair>;
// Each alternative of Command needs its own `kvn_variant`, and its own == for comparing whole
// commands.
constexpr auto kvn_enum(kvn::tag<Command>) { return kvn::variant_enum<Command>("Command"); }

// Everything at once, for layout and tolerance tests.
struct Bag {
  std::vector<std::int32_t> numbers;
  std::array<float, 3> gains{};
  std::tuple<std::uint32_t, std::string> tag;
  std::map<std::string, std::int32_t> counts;
  std::optional<Hello> hello;
  std::vector<Command> commands;
  bool operator==(const Bag&) const = default;
};
inline auto kvn_record(kvn::tag<Bag>) {
  return kvn::record("Bag", kvn::field("numbers", &Bag::numbers), kvn::field("gains", &Bag::gains),
                     kvn::field("tag", &Bag::tag), kvn::field("counts", &Bag::counts),
                     kvn::field("hello", &Bag::hello), kvn::field("commands", &Bag::commands));
}

}  // namespace sample
