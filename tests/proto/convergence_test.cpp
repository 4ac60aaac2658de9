// An engine's published state and a client's copy of it stay equal: random edits, new traces
// and other changes travel as lines over a real loopback connection, and the client applies
// each one as it arrives.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/proto/apply_edit.hpp"
#include "src/proto/framing.hpp"
#include "src/proto/line.hpp"
#include "src/proto/mirror.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/proto/project_fixture.hpp"
#include "tests/support/rethrow.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using engine::trace::Trace;
namespace d = proto::delta;
namespace e = proto::edits;
namespace u = proto::to_ui;

// The engine's side: its published state, changed at random, and the message for each change.
class Engine {
 public:
  explicit Engine(unsigned seed) : rng_(seed) {
    state_.project = fixture::project();
    for (auto& t : state_.project.traces) next_id_ = std::max(next_id_, t.id + 1);
    state_.inputs = {{"Brisel", {}}};
    state_.outputs = {{"Brisel", {}}};
  }

  const proto::State& state() const { return state_; }

  // The next message; nothing when the change was an edit that changed nothing, which the
  // engine does not send.
  std::optional<proto::ToUi> next() {
    const int roll = pick(100);
    if (roll < 50) return edit();
    if (roll < 70) return add_trace();
    if (roll < 73) return rewindow();
    if (roll < 76) {
      state_.settings.gen_db = real(-60, 0);
      state_.settings.sample_rate = pick(2) ? 48000 : 96000;
      state_.settings.host = pick(2) ? "ALSA" : "Virtual";
      return delta(d::Settings{state_.settings});
    }
    if (roll < 80) {
      state_.run = {pick(2) == 1, pick(2) == 1, pick(2) == 1, name(), pick(2) == 1, pick(2) == 1};
      return delta(d::Run{state_.run});
    }
    if (roll < 83) {
      state_.file = {name(), pick(2) == 1};
      return delta(d::File{state_.file});
    }
    if (roll < 86) {
      state_.projects.push_back(name());
      return delta(d::Projects{state_.projects});
    }
    if (roll < 88) {
      state_.mic_cals = {name(), name()};
      return delta(d::MicCals{state_.mic_cals});
    }
    if (roll < 91) {
      engine::wire::AudioDevice device{
          "ALSA:hw:" + std::to_string(pick(4)), name(), static_cast<std::uint16_t>(pick(9)), {{48000, 2}}};
      state_.inputs = {{"ALSA", {device}}, {"Brisel", {}}};
      return delta(d::Devices{state_.inputs, state_.outputs});
    }
    if (roll < 93) {
      state_.project = pick(2) ? fixture::project() : proto::Project{};
      state_.file = {name(), false};
      return delta(d::Loaded{wire(state_.project), state_.file});
    }
    if (roll < 95) return delta(d::Notice{"Pick an input device first"});
    if (roll < 97) return proto::ToUi{u::Exported{name(), "H4sI"}};
    return proto::ToUi{u::Frames{{engine::wire::Snapshot{}, std::nullopt}}};
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }

  template <class T>
  const T& one_of(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
  }

  // Names as users give them, with characters of every UTF-8 length, and too long ones.
  std::string name() {
    static const std::vector<std::string> names = {"Main",
                                                   "Sub",
                                                   "Fill",
                                                   "FOH",
                                                   "Back",
                                                   "Stage",
                                                   "Delay 1",
                                                   "Position 1",
                                                   "é€🎤",
                                                   "",
                                                   fixture::repeat("é€🎤a", 33),
                                                   fixture::repeat("x", 121) + "y",
                                                   fixture::repeat("x", 120) + "z"};
    return one_of(names);
  }
  // A name of the project (source, trace position or zone), or any name.
  std::string source_name() {
    return pick(4) && !state_.project.sources.empty() ? one_of(state_.project.sources) : name();
  }
  std::string position_name() {
    const auto& p = state_.project;
    if (pick(3) == 0) return p.position;
    if (pick(2) && !p.traces.empty()) return one_of(p.traces).position;
    return name();
  }
  std::uint32_t trace_id() {
    const auto& traces = state_.project.traces;
    return pick(5) && !traces.empty() ? one_of(traces).id : static_cast<std::uint32_t>(pick(1000));
  }

  proto::ToUi delta(proto::Delta change) {
    return proto::ToUi{u::Delta{static_cast<std::uint32_t>(pick(3) ? 0 : pick(500)), std::move(change)}};
  }

  static Trace wire(const Trace& t) {
    Trace w = t.wire();
    w.rebuild_points();  // as every client does on receipt
    return w;
  }
  static proto::Project wire(proto::Project p) {
    for (auto& t : p.traces) t = wire(t);
    return p;
  }

  std::optional<proto::ToUi> edit() {
    proto::Edit change;
    switch (pick(9)) {
      case 0: {
        auto strip = engine::design::Source::make(source_name());
        strip.gain_db = real(-20, 20);
        strip.zones = {fixture::zone(position_name())};
        strip.routes = {fixture::route(position_name())};
        change = e::Source{strip};
        break;
      }
      case 1:
        change = e::AddSource{name()};
        break;
      case 2:
        change = e::RenameSource{source_name(), name()};
        break;
      case 3:
        change = pick(3) ? proto::Edit{e::AddSource{name()}} : e::DeleteSource{source_name()};
        break;
      case 4:
        change = e::Position{name()};
        break;
      case 5:
        change = e::RenamePosition{position_name(), name()};
        break;
      case 6:
        change = e::DeletePosition{position_name()};
        break;
      case 7: {
        proto::TraceSet set;
        switch (pick(4)) {
          case 0:
            set = proto::trace_set::Name{name()};
            break;
          case 1:
            set = proto::trace_set::Visible{pick(2) == 1};
            break;
          case 2:
            set = proto::trace_set::Used{pick(2) == 1};
            break;
          default:
            set = proto::trace_set::Flipped{pick(2) == 1};
            break;
        }
        change = e::Trace{trace_id(), set};
        break;
      }
      default:
        change = e::DeleteTrace{trace_id()};
        break;
    }
    if (!proto::edit(state_.project, change)) return std::nullopt;
    return delta(d::Edit{change});
  }

  // A stored capture: grid values, re-windowed values and one quantised layer, of which
  // only the re-windowed values and the layer's size travel.
  proto::ToUi add_trace() {
    const auto& p = state_.project;
    Trace t = fixture::trace(next_id_++, p.sources.empty() ? name() : one_of(p.sources), p.position,
                             pick(3) != 0, real(-2, 2));
    if (pick(2)) {
      t.windowed.resize(240);
      for (auto& [re, im] : t.windowed) re = real(-1, 1), im = real(-1, 1);
    }
    t.layers = {{4096, real(0, 1), std::vector<std::int16_t>(64, static_cast<std::int16_t>(pick(20000)))}};
    t.cal.assign(240, 0.5f);
    proto::add_trace(state_.project, wire(t));
    return delta(d::TraceAdded{t.wire()});
  }

  // The engine replaced the data of its traces by itself, as after re-windowing.
  proto::ToUi rewindow() {
    for (auto& t : state_.project.traces) {
      for (auto& [re, im] : t.h) re *= 0.5f, im += 0.25f;
      t.rebuild_points();
    }
    return delta(d::Traces{state_.project.traces});
  }

  std::mt19937 rng_;
  proto::State state_;
  std::uint32_t next_id_ = 1;
};

struct Outcome {
  proto::State copy;
  int lines = 0;
  int edits = 0;
  int traces_added = 0;
  int states_checked = 0;
};

// Runs `steps` random changes; every `every` changes the engine also sends its whole state,
// which a client connecting then would start from: the running copy must equal it.
Outcome converge(unsigned seed, int steps, int every, proto::State& published) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  Engine engine(seed);
  Outcome out;

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
        socket.set_option(tcp::no_delay(true));
        // Each line is made in a statement of its own, before the wait: no temporary
        // message lives across a suspension.
        std::string text;
        auto make = [&](const proto::ToUi& m) {
          auto made = proto::line(m);
          EXPECT_TRUE(made) << made.error();
          text = made.value_or("");
        };
        make(u::Hello{{9, 0, 1}});
        co_await asio::async_write(socket, asio::buffer(text), asio::use_awaitable);
        make(u::State{engine.state()});
        co_await asio::async_write(socket, asio::buffer(text), asio::use_awaitable);
        for (int i = 1; i <= steps; ++i) {
          if (auto m = engine.next()) {
            make(*m);
            co_await asio::async_write(socket, asio::buffer(text), asio::use_awaitable);
          }
          if (i % every == 0) {
            make(u::State{engine.state()});
            co_await asio::async_write(socket, asio::buffer(text), asio::use_awaitable);
          }
        }
        published = engine.state();
        socket.shutdown(tcp::socket::shutdown_send);
        // Keep the socket until the client has read everything and closed.
        char sink[16];
        boost::system::error_code ec;
        co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
      },
      test_support::rethrow);

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        tcp::socket socket(io);
        co_await socket.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
        proto::BufReader reader(socket);
        std::string buffer;
        bool have_state = false;
        for (;;) {
          buffer.clear();
          auto n = co_await proto::read_line(reader, buffer);
          if (!n || *n == 0) {
            EXPECT_TRUE(n) << n.error().message();
            break;
          }
          ++out.lines;
          auto message = proto::parse<proto::ToUi>(buffer);
          if (!message) {
            ADD_FAILURE() << "line " << out.lines << ": " << message.error();
            break;
          }
          if (auto* s = std::get_if<u::State>(&*message)) {
            if (have_state) {
              EXPECT_TRUE(out.copy == s->state) << "seed " << seed << ", line " << out.lines;
              ++out.states_checked;
            }
            out.copy = s->state;
            have_state = true;
          } else if (auto* change = std::get_if<u::Delta>(&*message)) {
            if (auto* edit = std::get_if<d::Edit>(&change->delta)) {
              // The engine sends only edits that changed its project; the same
              // rules change the copy too.
              EXPECT_TRUE(proto::edit(out.copy.project, edit->edit)) << "line " << out.lines;
              ++out.edits;
            } else {
              out.traces_added += std::holds_alternative<d::TraceAdded>(change->delta);
              proto::apply(out.copy, change->delta);
            }
          }
        }
      },
      test_support::rethrow);

  io.run();
  return out;
}

TEST(Convergence, ClientCopyEqualsTheEnginesStateAfterRandomChanges) {
  for (unsigned seed : {1u, 2u, 3u}) {
    proto::State published;
    const Outcome out = converge(seed, 600, 50, published);
    EXPECT_TRUE(out.copy == published) << "seed " << seed;
    // The run exercised what it is meant to.
    EXPECT_EQ(out.states_checked, 12) << "seed " << seed;
    EXPECT_GT(out.edits, 100) << "seed " << seed;
    EXPECT_GT(out.traces_added, 50) << "seed " << seed;
    EXPECT_FALSE(published.project.traces.empty() && published.project.sources.empty()) << "seed " << seed;
  }
}

}  // namespace
