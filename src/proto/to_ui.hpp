#pragma once
// The engine's message to a client: one per line, written with proto::line and read with
// proto::parse. A line's kind shows in its first characters ("Frames(", "State(").
//
// Clients do not trust the traces they receive: reading a message checks every trace in it
// (a trace from the engine is a computed one, with FFT size 0 and exactly 240 values and
// confidences) and makes a message holding one that fails unreadable. Each trace read gets
// its display points rebuilt, which the text does not carry.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "src/kvn/kvn.hpp"
#include "src/proto/delta.hpp"
#include "src/proto/frames.hpp"
#include "src/proto/hello.hpp"
#include "src/proto/state.hpp"

namespace proto {

namespace to_ui {

struct Hello {
  proto::Hello hello;
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct State {
  proto::State state;
  friend bool operator==(const State&, const State&) = default;
};
// `ack`: the number of the receiving connection's command line this change answers, else 0.
struct Delta {
  std::uint32_t ack = 0;
  proto::Delta delta;
  friend bool operator==(const Delta&, const Delta&) = default;
};
struct Frames {
  proto::Frames frames;
  friend bool operator==(const Frames&, const Frames&) = default;
};
// The answer to Export: `name` as the client gave it; the project file in standard padded
// Base64, or a text for the user.
struct Exported {
  std::string name;
  std::expected<std::string, std::string> data;
  friend bool operator==(const Exported&, const Exported&) = default;
};

constexpr auto kvn_variant(kvn::tag<Hello>) { return kvn::newtype("Hello", &Hello::hello); }
constexpr auto kvn_variant(kvn::tag<State>) { return kvn::newtype("State", &State::state); }
inline auto kvn_variant(kvn::tag<Delta>) {
  return kvn::named("Delta", kvn::field("ack", &Delta::ack), kvn::field("delta", &Delta::delta));
}
constexpr auto kvn_variant(kvn::tag<Frames>) { return kvn::newtype("Frames", &Frames::frames); }
inline auto kvn_variant(kvn::tag<Exported>) {
  return kvn::named("Exported", kvn::field("name", &Exported::name), kvn::field("data", &Exported::data));
}

}  // namespace to_ui

using ToUi = std::variant<to_ui::Hello, to_ui::State, to_ui::Delta, to_ui::Frames, to_ui::Exported>;

namespace to_ui {
constexpr auto kvn_enum(kvn::tag<ToUi>) { return kvn::variant_enum<ToUi>("ToUi"); }
// Reads the message, then checks and completes every trace it holds (see above).
bool kvn_read(kvn::tag<ToUi>, kvn::detail::Reader& r, ToUi& out);
}  // namespace to_ui

}  // namespace proto
