#pragma once
// Object-notation text: the one text form of settings files, project files and protocol lines.
//
//   kvn::to_compact(value)  -> std::expected<std::string, std::string>   one line, no whitespace
//   kvn::to_compact(value, sink) -> std::expected<void, std::string>     the same, piece by piece
//   kvn::to_pretty(value)   -> std::expected<std::string, std::string>   one field/item per line
//   kvn::from_text<T>(text) -> std::expected<T, std::string>             error "line:col: message"
//
// Supported without declaration: bool, integers, float, double, std::string,
// std::filesystem::path, std::optional, std::vector, std::array (a tuple), std::pair,
// std::tuple, std::map, std::expected (Ok/Err), std::monostate (unit).
//
// A record stays a plain struct; one field list beside it (found by argument-dependent lookup)
// drives both reader and writer. Fields are written in list order:
//
//   struct Hello { std::uint32_t version{}; std::uint64_t exe_mtime{}; std::uint32_t pid{}; };
//   inline auto kvn_record(kvn::tag<Hello>) {
//       return kvn::record("Hello", kvn::field("version", &Hello::version),
//                          kvn::field("exe_mtime", &Hello::exe_mtime),
//                          kvn::field("pid", &Hello::pid));
//   }
//
// Field policies (chained on kvn::field):
//   (nothing)               required: a missing field is an error; an optional field reads None
//   .or_default()           a missing field keeps the default-constructed record's value
//   .when_missing(v)        a missing field takes v
//   .write_if(pred)         written only when pred(value) holds; keeps the default when missing
//   .read_only()            read but never written; keeps the default when missing
//   .read_only_bare()       an optional read from its plain value (no Some), never written
// A record may check itself after reading and before writing; the error text is reported as is:
//   kvn::record("Parts", ...).check([](const Parts& p) -> std::expected<void, std::string> {...})
// A record with unnamed fields, written (a,b):  kvn::tuple_record("Pair", &Pair::a, &Pair::b)
//
// A plain enum, written as its bare variant names, aliases read but never written:
//   enum class Curve { Flat, LivePa };
//   constexpr auto kvn_enum(kvn::tag<Curve>) {
//       return kvn::enumeration<Curve>("Curve").variant(Curve::Flat, "Flat")
//           .variant(Curve::LivePa, "LivePa").alias("LivePaB", Curve::LivePa);
//   }
//
// An enumeration with payloads is a std::variant of structs; each struct declares its shape:
//   struct Start {};                                  // Start
//   struct SetDelay { float ms{}; };                  // SetDelay(1.25)
//   struct Store { std::string source, name; };       // Store(source:"a",name:"b")
//   struct Name { int a{}, b{}; };                    // Name(1,2)
//   constexpr auto kvn_variant(kvn::tag<Start>) { return kvn::unit<Start>("Start"); }
//   constexpr auto kvn_variant(kvn::tag<SetDelay>) { return kvn::newtype("SetDelay", &SetDelay::ms); }
//   inline auto kvn_variant(kvn::tag<Store>) {
//       return kvn::named("Store", kvn::field("source", &Store::source), kvn::field("name", &Store::name));
//   }
//   constexpr auto kvn_variant(kvn::tag<Name>) { return kvn::unnamed("Name", &Name::a, &Name::b); }
//   using Command = std::variant<Start, SetDelay, Store, Name>;
// kvn::named(...).check(...) checks a variant's fields like a record's. A newtype payload that
// is a record keeps its own parentheses: Hello((version:9,...)). An alternative struct may also
// be written and read on its own, as that one variant.
// The enumeration's name (for the unknown-variant message) and its aliases:
//   constexpr auto kvn_enum(kvn::tag<Command>) {
//       return kvn::variant_enum<Command>("Command").alias<Start>("Begin");
//   }
// Without it the message reads "Unexpected enum variant named ...".
//
// A type whose text is read in a form of its own (a tolerant form, or one read as another type
// and converted) declares its reader; writing still goes through its description:
//   bool kvn_read(kvn::tag<T>, kvn::detail::Reader& r, T& out);
// It may read nested values with kvn::detail::read_value(r, value) and fails through r.fail(...).

#include <expected>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "src/kvn/codec.hpp"
#include "src/kvn/declare.hpp"
#include "src/kvn/read_ahead.hpp"

namespace kvn {

template <class T>
std::expected<std::string, std::string> to_compact(const T& value) {
  detail::Writer w(false);
  if (!detail::write_value(w, value)) return std::unexpected(std::move(w.error));
  return std::move(w.out);
}

// Takes a compact text piece by piece, in order.
using TextSink = detail::TextSink;

// The compact text handed to `sink` piece by piece as it is written: a list whose items are
// written side by side goes item by item as soon as each and every item before it are done, so
// the taker works while the rest is written. After a failure part of the text may have gone.
template <class T>
std::expected<void, std::string> to_compact(const T& value, const TextSink& sink) {
  detail::Writer w(sink);
  if (!detail::write_value(w, value)) return std::unexpected(std::move(w.error));
  sink(w.out);
  return {};
}

template <class T>
std::expected<std::string, std::string> to_pretty(const T& value) {
  detail::Writer w(true);
  if (!detail::write_value(w, value)) return std::unexpected(std::move(w.error));
  return std::move(w.out);
}

namespace detail {
template <class T>
std::expected<T, std::string> read_text(std::string_view text, Reader::Ahead ahead) {
  Reader r(text);
  r.ahead = ahead;
  try {
    std::expected<T, std::string> out{std::in_place};
    if (!r.begin() || !read_value(r, *out) || !r.end()) return std::unexpected(r.error_text());
    return out;
  } catch (const std::bad_alloc&) {
    r.fail(msg::out_of_memory);
    return std::unexpected(r.error_text());
  }
}
}  // namespace detail

// The memory a value may take is bounded by its text (kvn/budget.hpp); running out of memory
// all the same is a read error like any other.
template <class T>
std::expected<T, std::string> from_text(std::string_view text) {
  return detail::read_text<T>(text, {});
}

// The same, taking the items of lists of `Item` that were read ahead (kvn/read_ahead.hpp)
// where this reading finds them as they were read.
template <class T, class Item>
std::expected<T, std::string> from_text(std::string_view text, ReadAhead<Item>& ahead) {
  return detail::read_text<T>(text, {&typeid(Item), &ahead});
}

}  // namespace kvn
