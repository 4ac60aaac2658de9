#pragma once
// The main window's one engine connection: the hook that makes the first connection during
// the first render, and the connection task that owns the connection from then on
// (reconnecting with back-off, starting an engine when none is there, Start, Stop, Restart).
#include <cstdint>
#include <functional>
#include <optional>

#include "src/engine/client/endpoint.hpp"
#include "src/ui/link/connect.hpp"
#include "src/ui/link/mirror.hpp"
#include "src/ui/link/request.hpp"
#include "src/ui/link/spawn_engine.hpp"
#include "vdom/task.hpp"

namespace ui::link {

struct LinkOptions {
  std::uint16_t port = engine::client::PORT;
  std::function<void()> start_engine = [] { spawn_engine(); };
};

// The first connection: an engine that answers, or one started here and retried every 50 ms
// for up to 5 s. Blocks the calling thread. `spawned` tells whether an engine was started.
std::optional<Greeted> connect_first(const LinkOptions& options, bool& spawned);

// The connection task; runs until its scope ends.
vdom::Task<void> link(Engine mirror, FramesSender frames, RequestReceiver queue, std::optional<Greeted> first,
                      bool spawned, LinkOptions options);

// The hook the main window calls on every render: the first render creates the request
// queue, connects and starts the connection task. Returns the mirror.
Engine use_engine(LinkOptions options = {});

}  // namespace ui::link
