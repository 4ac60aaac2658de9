/*
 * Runs a link session on its own thread and reports how it ended through shared flags. start()
 * prepares the flags and launches follow(), which runs the session with the hooks until it ends;
 * the destructor stops and joins it.
 */
#include "src/engine/link/capture.hpp"

#include <system_error>

#include "audio/thread.hpp"
#include "src/logging/logging.hpp"

namespace engine::link {
namespace {

const logging::Module log{"engine::link"};

// The thread's whole life: the session, then its end marks, whatever happens.
void follow(brasklink::follower::Session session, LinkHooks hooks, SessionEnd end) {
  audio::name_thread("brasklink follower");
  try {
    const auto how = brasklink::follower::run(std::move(session), hooks);
    log.info("Brask Link session ended", {{"end", brasklink::follower::name(how)}});
    end.clean = how == brasklink::follower::End::Stopped;
    // Cleared before `lost` is released, so a reader that acquires `lost` also finds `running`
    // false.
    end.running->store(false);
    if (!end.clean) end.capture->lost.store(true, std::memory_order_release);
  } catch (...) {
    end.running->store(false);
    end.capture->link_failed.store(true, std::memory_order_relaxed);
    end.capture->lost.store(true, std::memory_order_release);
  }
}

}  // namespace

std::expected<std::unique_ptr<Capture>, std::string> Capture::start(
    brasklink::follower::Session session, LinkHooks hooks, std::shared_ptr<std::atomic<bool>> stop,
    std::shared_ptr<std::atomic<bool>> in_use) {
  std::unique_ptr<Capture> c(new Capture());
  // `running` is true before the thread exists, so a session that ends at once is not marked
  // running afterwards. The capture is read before `hooks` is moved.
  c->end_ = {hooks.capture(), std::make_shared<std::atomic<bool>>(true), false};
  c->stop_ = std::move(stop);
  c->in_use_ = std::move(in_use);
  try {
    c->thread_ = std::jthread(follow, std::move(session), std::move(hooks), c->end_);
  } catch (const std::system_error& e) {
    c->end_.running->store(false);
    return std::unexpected(e.code().message());
  }
  return c;
}

Capture::~Capture() {
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
  // Only after the join, when the session can no longer be using the peer. A failed start() comes
  // here too, with no thread to join.
  in_use_->store(false);  // the peer may be swept and claimed again
}

}  // namespace engine::link
