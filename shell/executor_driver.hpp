#pragma once
// Drives the element trees' task executor from the GTK main loop: a step whenever work is
// posted to it, and at its next timer.
#include <glib.h>

#include "shell/main_thread.hpp"
#include "vdom/executor.hpp"

namespace vexa_desktop {

class ExecutorDriver {
 public:
  explicit ExecutorDriver(vdom::Executor& executor);
  ~ExecutorDriver();
  ExecutorDriver(const ExecutorDriver&) = delete;
  ExecutorDriver& operator=(const ExecutorDriver&) = delete;

  // Runs what is ready now (also called after page events, which may spawn tasks).
  void step();

 private:
  vdom::Executor& executor_;
  MainWake wake_;
  guint timer_ = 0;
};

}  // namespace vexa_desktop
