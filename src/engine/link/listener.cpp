/*
 * Receives link beacons on a thread of its own, merges them into the shared peer table and removes
 * silent peers. Each pass receives at most one datagram, folds it in if it is a beacon, sweeps,
 * and reports once if either step changed something. The constructor gets the socket ready before
 * it starts the thread, since the loop uses it without checking.
 */
#include "src/engine/link/listener.hpp"

#include <exception>
#include <vector>

#include "audio/thread.hpp"
#include "brasklink/net.hpp"
#include "brasklink/wire.hpp"
#include "src/engine/link/peers.hpp"
#include "src/logging/logging.hpp"

namespace engine::link {
namespace {

const logging::Module log{"engine::link"};

}  // namespace

Listener::Listener(std::function<void()> changed, std::uint16_t port) : changed_(std::move(changed)) {
  auto s = brasklink::net::open(port);
  if (s) {
    // Bounds each receive to one second, so that on a quiet network the loop still sweeps and
    // notices a stop request.
    if (auto t = aoip::sock::set_receive_timeout(*s, BEACON_TIMEOUT_NS); !t) s = std::unexpected(t.error());
  }
  if (!s) {
    log.error("Brask Link beacon socket failed", {{"port", port}, {"e", s.error().message()}});
    return;
  }
  socket_ = std::move(*s);
  try {
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
  } catch (const std::system_error& e) {
    log.error("Brask Link beacon listener not started", {{"e", e.code().message()}});
  }
}

std::uint16_t Listener::port() const { return socket_.local_port(); }

void Listener::run(std::stop_token stop) {
  audio::name_thread("brasklink beacons");
  try {
    std::vector<std::uint8_t> buffer(brasklink::wire::MAX_DATAGRAM);
    while (!stop.stop_requested()) {
      bool change = false;
      auto r = brasklink::net::recv_flags(socket_, buffer, 0);
      if (!r) {
        brasklink::net::pause_after(r.error());
      } else if (auto p = brasklink::wire::decode(std::span(buffer).first(r->length))) {
        const auto* c = std::get_if<brasklink::wire::Control>(&*p);
        if (const auto* b = c ? std::get_if<brasklink::wire::Beacon>(c) : nullptr) {
          auto [lock, table] = peers();
          change = fold(table, r->from, *b, audio::mono_ns());
        }
      }
      {
        auto [lock, table] = peers();
        // sweep stands left of || so that it runs even when a beacon has already changed the
        // table.
        change = sweep(table, audio::mono_ns()) || change;
      }
      // The table's lock is released by now, so the callback can call peers() without deadlocking.
      if (change) changed_();
    }
  } catch (const std::exception& e) {
    log.error("Brask Link beacon listener failed", {{"e", e.what()}});
  } catch (...) { log.error("Brask Link beacon listener failed"); }
}

}  // namespace engine::link
