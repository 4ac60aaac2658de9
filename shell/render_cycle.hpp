#pragma once
// A window's render cycle: keeps the page's element tree in step with the native one, one
// acknowledged edit batch at a time. Changes made while the page has not acknowledged the
// last batch wait, and go out together in the next one.
#include <functional>
#include <string>

#include "shell/edit_queue.hpp"
#include "vdom/runtime.hpp"

namespace vexa_desktop {

class RenderCycle {
 public:
  // `evaluate` runs a script in the page.
  RenderCycle(vdom::Runtime& runtime, edits::EditQueue& edits,
              std::function<void(const std::string&)> evaluate)
      : runtime_(runtime), edits_(edits), evaluate_(std::move(evaluate)) {}

  // The page's interpreter has started (again): the whole tree, even while an earlier batch
  // waits for its acknowledgement, since the page starts empty. Ends a suspension.
  void initialize();

  // The page is gone: nothing is rendered for it until the next initialize.
  void suspend() { suspended_ = true; }

  // Tells the page where the edit server went, when it moved; then renders the next batch when
  // the page has acknowledged the last one and the tree has work.
  void poll();

  bool initialized() const { return initialized_; }

 private:
  vdom::Runtime& runtime_;
  edits::EditQueue& edits_;
  std::function<void(const std::string&)> evaluate_;
  bool initialized_ = false;
  bool suspended_ = false;
};

}  // namespace vexa_desktop
