// The components' window-event handlers: which events reach which handler, and handlers that
// register or remove handlers while an event is delivered.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/event_handlers.hpp"

using vexa_desktop::LoopEvent;
using vexa_desktop::event_handlers::WindowEventHandlers;

TEST(WindowEventHandlers, WindowEventsReachTheirWindowsHandlersAndOtherEventsReachAll) {
  WindowEventHandlers handlers;
  std::vector<std::string> seen;
  handlers.add(1, [&](const LoopEvent&) { seen.push_back("window 1"); });
  handlers.add(2, [&](const LoopEvent&) { seen.push_back("window 2"); });
  handlers.deliver(vexa_desktop::WindowEvent{2, vexa_desktop::CloseRequested{}});
  EXPECT_EQ(seen, (std::vector<std::string>{"window 2"}));
  seen.clear();
  handlers.deliver(vexa_desktop::UserWindowEvent(vexa_desktop::user_event::Menu{"file_save"}));
  handlers.deliver(vexa_desktop::FilesOpened{{"file:///a.kvp"}});
  EXPECT_EQ(seen, (std::vector<std::string>{"window 1", "window 2", "window 1", "window 2"}));
}

TEST(WindowEventHandlers, HandlersMayAddAndRemoveHandlersWhileAnEventIsDelivered) {
  WindowEventHandlers handlers;
  std::vector<std::string> seen;
  std::size_t second = 0;
  bool once = false;
  handlers.add(1, [&](const LoopEvent&) {
    seen.push_back("first");
    if (std::exchange(once, true)) return;
    handlers.remove(second);  // not called for this event any more
    handlers.add(1, [&](const LoopEvent&) { seen.push_back("added"); });
  });
  second = handlers.add(1, [&](const LoopEvent&) { seen.push_back("second"); });
  handlers.deliver(vexa_desktop::LoopStarted{});
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));

  // The freed slot was reused by the handler added meanwhile; removing an empty slot or one
  // out of range does nothing.
  seen.clear();
  handlers.remove(17);
  handlers.remove(second + 5);
  handlers.deliver(vexa_desktop::LoopStarted{});
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "added"}));
}
