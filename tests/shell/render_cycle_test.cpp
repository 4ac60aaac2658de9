// A window's render cycle against the real edit server and a page client: one batch at a
// time, and the changes made while the page has not acknowledged the last batch go out
// together in the next one.
#include <optional>
#include <string>

#include <fmt/format.h>

#include "shell/edit_queue.hpp"
#include "shell/render_cycle.hpp"
#include "tests/shell/edits_fixture.hpp"
#include "vdom/clock.hpp"
#include "vdom/executor.hpp"
#include "vdom/html.hpp"

using namespace shell_test;

namespace {

std::optional<vdom::Signal<int>> value;

vdom::Node shows_value() {
  auto v = vdom::use_signal(0);
  value = v;
  return vdom::el("p", {}, {vdom::text(fmt::format("value {}", v()))});
}

bool contains(const Message& message, const std::string& text) {
  return message.bytes.find(text) != std::string::npos;
}

}  // namespace

TEST_F(EditServerTest, WritesBetweenTwoAcknowledgementsMakeOneBatch) {
  vdom::SteadyClock clock;
  vdom::Executor executor(clock);
  vdom::Runtime runtime(executor, vdom::component(shows_value));
  vexa_desktop::edits::EditQueue queue(server->shared(), [] {});
  vexa_desktop::RenderCycle cycle(runtime, queue, [](const std::string&) {});
  cycle.initialize();
  std::uint32_t id = queue.webview_id();

  run_scenario([&]() -> asio::awaitable<void> {
    Page page = co_await connect_page(port(), target(id));
    co_await read_message(page);  // the server key
    Message first = co_await read_message(page);
    EXPECT_TRUE(contains(first, "value 0"));

    for (int i = 1; i <= 1000; ++i) {
      value->set(i);
      cycle.poll();  // the page has not acknowledged: nothing goes out
    }
    EXPECT_FALSE(queue.flushed());
    co_await send_ack(page);
    while (!queue.flushed()) co_await sleep_for(std::chrono::milliseconds(2));
    cycle.poll();
    cycle.poll();  // nothing left to render
    Message second = co_await read_message(page);
    EXPECT_TRUE(contains(second, "value 1000"));
    EXPECT_FALSE(contains(second, "value 999"));

    // The next message is the next change's batch: no other batch came in between.
    co_await send_ack(page);
    while (!queue.flushed()) co_await sleep_for(std::chrono::milliseconds(2));
    cycle.poll();
    value->set(1001);
    cycle.poll();
    Message third = co_await read_message(page);
    EXPECT_TRUE(contains(third, "value 1001"));
  });
}
