#pragma once
// A change to the open project, applied alike by the engine and by every client (see
// proto/apply_edit.hpp), so that every copy of the project ends in the same state.
#include <cstdint>
#include <string>
#include <variant>

#include "src/engine/design/source.hpp"
#include "src/kvn/kvn.hpp"

namespace proto {

// The one property a trace edit sets.
namespace trace_set {

struct Name {
  std::string name;  // cut to 120 characters when applied
  friend bool operator==(const Name&, const Name&) = default;
};
struct Visible {
  bool value = false;
  friend bool operator==(const Visible&, const Visible&) = default;
};
struct Used {
  bool value = false;
  friend bool operator==(const Used&, const Used&) = default;
};
struct Flipped {
  bool value = false;
  friend bool operator==(const Flipped&, const Flipped&) = default;
};

constexpr auto kvn_variant(kvn::tag<Name>) { return kvn::newtype("Name", &Name::name); }
constexpr auto kvn_variant(kvn::tag<Visible>) { return kvn::newtype("Visible", &Visible::value); }
constexpr auto kvn_variant(kvn::tag<Used>) { return kvn::newtype("Used", &Used::value); }
constexpr auto kvn_variant(kvn::tag<Flipped>) { return kvn::newtype("Flipped", &Flipped::value); }

}  // namespace trace_set

using TraceSet = std::variant<trace_set::Name, trace_set::Visible, trace_set::Used, trace_set::Flipped>;

namespace trace_set {
constexpr auto kvn_enum(kvn::tag<TraceSet>) { return kvn::variant_enum<TraceSet>("TraceSet"); }
}  // namespace trace_set

// The variants of Edit. Names that select something arrive as they are; names brought into the
// project are cut to 120 characters. `new` is a C++ keyword, so the renames hold `new_name`.
namespace edits {

struct Source {
  engine::design::Source strip;  // replaces the strip of the same name
  friend bool operator==(const Source&, const Source&) = default;
};
struct AddSource {
  std::string name;
  friend bool operator==(const AddSource&, const AddSource&) = default;
};
struct RenameSource {
  std::string old;
  std::string new_name;
  friend bool operator==(const RenameSource&, const RenameSource&) = default;
};
struct DeleteSource {
  std::string name;
  friend bool operator==(const DeleteSource&, const DeleteSource&) = default;
};
struct Position {
  std::string name;  // becomes the current position
  friend bool operator==(const Position&, const Position&) = default;
};
struct RenamePosition {
  std::string old;
  std::string new_name;
  friend bool operator==(const RenamePosition&, const RenamePosition&) = default;
};
struct DeletePosition {
  std::string name;
  friend bool operator==(const DeletePosition&, const DeletePosition&) = default;
};
struct Trace {
  std::uint32_t id = 0;
  TraceSet set;
  friend bool operator==(const Trace&, const Trace&) = default;
};
struct DeleteTrace {
  std::uint32_t id = 0;
  friend bool operator==(const DeleteTrace&, const DeleteTrace&) = default;
};

constexpr auto kvn_variant(kvn::tag<Source>) { return kvn::newtype("Source", &Source::strip); }
constexpr auto kvn_variant(kvn::tag<AddSource>) { return kvn::newtype("AddSource", &AddSource::name); }
inline auto kvn_variant(kvn::tag<RenameSource>) {
  return kvn::named("RenameSource", kvn::field("old", &RenameSource::old),
                    kvn::field("new", &RenameSource::new_name));
}
constexpr auto kvn_variant(kvn::tag<DeleteSource>) {
  return kvn::newtype("DeleteSource", &DeleteSource::name);
}
constexpr auto kvn_variant(kvn::tag<Position>) { return kvn::newtype("Position", &Position::name); }
inline auto kvn_variant(kvn::tag<RenamePosition>) {
  return kvn::named("RenamePosition", kvn::field("old", &RenamePosition::old),
                    kvn::field("new", &RenamePosition::new_name));
}
constexpr auto kvn_variant(kvn::tag<DeletePosition>) {
  return kvn::newtype("DeletePosition", &DeletePosition::name);
}
inline auto kvn_variant(kvn::tag<Trace>) {
  return kvn::named("Trace", kvn::field("id", &Trace::id), kvn::field("set", &Trace::set));
}
constexpr auto kvn_variant(kvn::tag<DeleteTrace>) { return kvn::newtype("DeleteTrace", &DeleteTrace::id); }

}  // namespace edits

using Edit =
    std::variant<edits::Source, edits::AddSource, edits::RenameSource, edits::DeleteSource, edits::Position,
                 edits::RenamePosition, edits::DeletePosition, edits::Trace, edits::DeleteTrace>;

namespace edits {
constexpr auto kvn_enum(kvn::tag<Edit>) { return kvn::variant_enum<Edit>("Edit"); }
}  // namespace edits

}  // namespace proto
