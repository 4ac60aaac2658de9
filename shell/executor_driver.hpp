#pragma once
// Drives the element trees' task executor from the GTK main loop. A loop source asks the
// executor, at every turn, whether work is ready and when its next timer is due, so tasks
// spawned by renders and page events run without anyone having to ask for it; work posted
// from other threads wakes the loop.
#include "shell/toolkit_types.hpp"
#include "vdom/executor.hpp"

namespace vexa_desktop {

class ExecutorDriver {
 public:
  explicit ExecutorDriver(vdom::Executor& executor);
  ~ExecutorDriver();
  ExecutorDriver(const ExecutorDriver&) = delete;
  ExecutorDriver& operator=(const ExecutorDriver&) = delete;

 private:
  vdom::Executor& executor_;
  GSource* source_ = nullptr;
};

}  // namespace vexa_desktop
