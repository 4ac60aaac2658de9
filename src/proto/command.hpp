/*
 * Declares each request as a small struct of its own, compared by value, and joins them in the
 * Command variant. A kvn_variant overload, chosen by the struct's tag, gives each request its name
 * on the line and the shape of its data: unit for none, newtype for a single member, named for
 * several fields. kvn_enum then describes the variant as a whole. A new command therefore needs a
 * struct, a kvn_variant overload and an entry in Command.
 */
#pragma once
// A client's request to the engine: one command per line, written with proto::line and read
// with proto::parse. The engine answers through deltas and notices, Export through Exported.
#include <string>
#include <variant>

#include "src/engine/settings/engine_settings.hpp"
#include "src/kvn/kvn.hpp"
#include "src/proto/edit.hpp"

namespace proto {

namespace command {

// First alternative of Command, so a default-built Command holds this one. It carries the full
// settings, so a client that wants to change one value must send the others along as they are.
struct SetSettings {
  engine::settings::EngineSettings settings;  // replaces the engine's settings whole
  friend bool operator==(const SetSettings&, const SetSettings&) = default;
};
// A command without data is still a type of its own, so a visitor can tell Start from Stop by type
// alone; two Starts compare equal in every case.
struct Start {
  friend bool operator==(const Start&, const Start&) = default;
};
struct Stop {
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct FindDelay {
  friend bool operator==(const FindDelay&, const FindDelay&) = default;
};
struct CancelFind {
  friend bool operator==(const CancelFind&, const CancelFind&) = default;
};
struct AcceptFind {
  friend bool operator==(const AcceptFind&, const AcceptFind&) = default;
};
struct SetDelay {
  // Compared exactly as a float: the smallest difference makes two commands unequal, and a NaN
  // equals nothing, not even itself.
  float ms = 0;
  friend bool operator==(const SetDelay&, const SetDelay&) = default;
};
struct ClearAccumulated {
  friend bool operator==(const ClearAccumulated&, const ClearAccumulated&) = default;
};
struct ResetMeter {
  friend bool operator==(const ResetMeter&, const ResetMeter&) = default;
};
struct Snap {
  friend bool operator==(const Snap&, const Snap&) = default;
};
// Stores the waiting capture as a trace of `source`; an empty `name` names it after the source.
struct Store {
  // Clients receive the stored trace as a TraceAdded delta.
  std::string source;
  std::string name;
  friend bool operator==(const Store&, const Store&) = default;
};
struct Discard {
  friend bool operator==(const Discard&, const Discard&) = default;
};
struct Edit {
  // Qualified because inside this struct plain `Edit` names the struct itself, not the variant of
  // project edits. An edit that changed the project goes back out to the clients as delta::Edit.
  proto::Edit edit;
  friend bool operator==(const Edit&, const Edit&) = default;
};
struct New {
  friend bool operator==(const New&, const New&) = default;
};
struct Open {
  std::string name;  // a project address
  friend bool operator==(const Open&, const Open&) = default;
};
// Carries no name, unlike SaveAs, which brings one.
struct Save {
  friend bool operator==(const Save&, const Save&) = default;
};
struct SaveAs {
  std::string name;
  friend bool operator==(const SaveAs&, const SaveAs&) = default;
};
struct Rename {
  std::string from;
  std::string to;
  friend bool operator==(const Rename&, const Rename&) = default;
};
struct Delete {
  std::string name;
  friend bool operator==(const Delete&, const Delete&) = default;
};
// `data`: the whole project file in standard padded Base64.
struct Import {
  std::string name;
  // Base64 turns 3 bytes into 4 characters and the whole command must fit max_line. The largest
  // file, max_import_file, is (67108864 - 65536) / 4 * 3 = 50282496 bytes; encoded it takes
  // 67043328 characters, which leaves 65536 for the name and the command's own text.
  std::string data;
  friend bool operator==(const Import&, const Import&) = default;
};
struct Export {
  std::string name;
  friend bool operator==(const Export&, const Export&) = default;
};
// `text`: the calibration file's content; `spl` gives it to the meter's input instead of the
// measurement input.
struct AddMicCal {
  std::string name;
  std::string text;
  bool spl = false;
  friend bool operator==(const AddMicCal&, const AddMicCal&) = default;
};
// Selects by name alone: it has no counterpart to the `spl` flag of AddMicCal.
struct RemoveMicCal {
  std::string name;
  friend bool operator==(const RemoveMicCal&, const RemoveMicCal&) = default;
};
struct Shutdown {
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};

// The string is the name on the line, independent of the C++ name: renaming the struct alone
// leaves the format as it is, while changing the string breaks exchange with a peer that still
// uses the old one.
inline auto kvn_variant(kvn::tag<SetSettings>) { return kvn::newtype("SetSettings", &SetSettings::settings); }
constexpr auto kvn_variant(kvn::tag<Start>) { return kvn::unit<Start>("Start"); }
constexpr auto kvn_variant(kvn::tag<Stop>) { return kvn::unit<Stop>("Stop"); }
constexpr auto kvn_variant(kvn::tag<FindDelay>) { return kvn::unit<FindDelay>("FindDelay"); }
constexpr auto kvn_variant(kvn::tag<CancelFind>) { return kvn::unit<CancelFind>("CancelFind"); }
constexpr auto kvn_variant(kvn::tag<AcceptFind>) { return kvn::unit<AcceptFind>("AcceptFind"); }
constexpr auto kvn_variant(kvn::tag<SetDelay>) { return kvn::newtype("SetDelay", &SetDelay::ms); }
constexpr auto kvn_variant(kvn::tag<ClearAccumulated>) {
  return kvn::unit<ClearAccumulated>("ClearAccumulated");
}
constexpr auto kvn_variant(kvn::tag<ResetMeter>) { return kvn::unit<ResetMeter>("ResetMeter"); }
constexpr auto kvn_variant(kvn::tag<Snap>) { return kvn::unit<Snap>("Snap"); }
// Field names are part of the line format as well, and here they tell apart two members of the
// same type.
inline auto kvn_variant(kvn::tag<Store>) {
  return kvn::named("Store", kvn::field("source", &Store::source), kvn::field("name", &Store::name));
}
constexpr auto kvn_variant(kvn::tag<Discard>) { return kvn::unit<Discard>("Discard"); }
constexpr auto kvn_variant(kvn::tag<Edit>) { return kvn::newtype("Edit", &Edit::edit); }
constexpr auto kvn_variant(kvn::tag<New>) { return kvn::unit<New>("New"); }
constexpr auto kvn_variant(kvn::tag<Open>) { return kvn::newtype("Open", &Open::name); }
constexpr auto kvn_variant(kvn::tag<Save>) { return kvn::unit<Save>("Save"); }
constexpr auto kvn_variant(kvn::tag<SaveAs>) { return kvn::newtype("SaveAs", &SaveAs::name); }
// `from` and `to` are both strings, so a mix-up of the two member pointers would compile and
// reverse the rename.
inline auto kvn_variant(kvn::tag<Rename>) {
  return kvn::named("Rename", kvn::field("from", &Rename::from), kvn::field("to", &Rename::to));
}
constexpr auto kvn_variant(kvn::tag<Delete>) { return kvn::newtype("Delete", &Delete::name); }
inline auto kvn_variant(kvn::tag<Import>) {
  return kvn::named("Import", kvn::field("name", &Import::name), kvn::field("data", &Import::data));
}
constexpr auto kvn_variant(kvn::tag<Export>) { return kvn::newtype("Export", &Export::name); }
inline auto kvn_variant(kvn::tag<AddMicCal>) {
  return kvn::named("AddMicCal", kvn::field("name", &AddMicCal::name), kvn::field("text", &AddMicCal::text),
                    kvn::field("spl", &AddMicCal::spl));
}
constexpr auto kvn_variant(kvn::tag<RemoveMicCal>) {
  return kvn::newtype("RemoveMicCal", &RemoveMicCal::name);
}
constexpr auto kvn_variant(kvn::tag<Shutdown>) { return kvn::unit<Shutdown>("Shutdown"); }

}  // namespace command

using Command =
    std::variant<command::SetSettings, command::Start, command::Stop, command::FindDelay, command::CancelFind,
                 command::AcceptFind, command::SetDelay, command::ClearAccumulated, command::ResetMeter,
                 command::Snap, command::Store, command::Discard, command::Edit, command::New, command::Open,
                 command::Save, command::SaveAs, command::Rename, command::Delete, command::Import,
                 command::Export, command::AddMicCal, command::RemoveMicCal, command::Shutdown>;

namespace command {
// Stands after Command, which it needs complete, hence the namespace opened again. Command is only
// an alias of std::variant, so argument-dependent lookup reaches this function through the
// alternatives' namespace, `command`, and would not look in `proto`.
constexpr auto kvn_enum(kvn::tag<Command>) { return kvn::variant_enum<Command>("Command"); }
}  // namespace command

}  // namespace proto
