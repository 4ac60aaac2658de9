/*
 * Queues callables as one-shot GLib idle sources and merges repeated wake requests through a gate
 * that every requester shares, so the gate can outlive its owner.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include <atomic>

#include "shell/log.hpp"
#include "src/logging/guard.hpp"

namespace vexa_desktop {

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        logging::guarded(logs::launch, "main loop call", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

struct MainWake::Gate {
  std::function<void()> target;  // emptied on the main thread when the owner goes
  std::atomic<bool> pending{false};
};

MainWake::MainWake(std::function<void()> target) : gate_(std::make_shared<Gate>()) {
  gate_->target = std::move(target);
}

MainWake::~MainWake() { gate_->target = nullptr; }

std::function<void()> MainWake::requester() const {
  return [gate = gate_] {
    // Of three requests before the loop's turn, the first finds false and posts; the other two
    // find true and return.
    if (gate->pending.exchange(true)) return;
    post_to_main([gate] {
      // Cleared before the target runs, so a request made during the run posts another turn
      // instead of being lost.
      gate->pending = false;
      if (gate->target) gate->target();
    });
  };
}

}  // namespace vexa_desktop
