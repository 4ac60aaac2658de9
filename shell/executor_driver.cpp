#include "shell/executor_driver.hpp"

#include <chrono>

namespace vexa_desktop {

ExecutorDriver::ExecutorDriver(vdom::Executor& executor)
    : executor_(executor), wake_([this] { step(); }) {
  executor_.set_waker(wake_.requester());
}

ExecutorDriver::~ExecutorDriver() {
  executor_.set_waker(nullptr);
  if (timer_) g_source_remove(timer_);
}

void ExecutorDriver::step() {
  executor_.run_ready();
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  if (executor_.has_ready()) return wake_.request();
  if (auto at = executor_.next_deadline()) {
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*at - executor_.clock().now());
    guint ms = wait.count() > 0 ? static_cast<guint>(wait.count()) : 0;
    timer_ = g_timeout_add(ms, [](gpointer self) -> gboolean {
      auto* driver = static_cast<ExecutorDriver*>(self);
      driver->timer_ = 0;
      driver->step();
      return G_SOURCE_REMOVE;
    }, this);
  }
}

}  // namespace vexa_desktop
