#pragma once
// The main window's one engine connection: the hook that starts the connection task on the
// first render, and the task that owns the connection from then on (the first connection,
// reconnecting with back-off, starting an engine when none is there, Start, Stop, Restart).
#include <cstdint>
#include <functional>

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

// The connection task; runs until its scope ends. Its first connection is an engine that
// answers, or one started here and retried every 50 ms for up to 5 s.
vdom::Task<void> link(Engine mirror, FramesSender frames, RequestReceiver queue, LinkOptions options);

// The hook the main window calls on every render: the first render creates the request
// queue and starts the connection task, which connects off the render. Returns the mirror.
Engine use_engine(LinkOptions options = {});

}  // namespace ui::link
