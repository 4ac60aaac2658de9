#pragma once
// vdom: the interface framework. Components are functions of their props that return an
// element tree; the runtime keeps the tree in this process and turns every render into
// one binary edit batch for the page's interpreter (vdom/FORMAT.md).
//
//   struct CounterProps { std::string label; bool operator==(const CounterProps&) const = default; };
//   vdom::Node counter(const CounterProps& p) {
//     auto count = vdom::use_signal(0);
//     return vdom::el("button", {vdom::attr("id", "plus"),
//                                vdom::on("click", [count](vdom::Event&) { count.set(count.peek() + 1); })},
//                     {vdom::text(p.label + " " + std::to_string(count()))});
//   }
//
//   vdom::SteadyClock clock;
//   vdom::Executor ex(clock);            // main thread; the event loop calls ex.run_ready()
//   vdom::Runtime rt(ex, vdom::component(counter, CounterProps{"clicks"}));
//   send(rt.render());                   // first batch: the whole tree
//   rt.handle_event(*vdom::parse_event(json_from_page));  // true: prevent the default
//   on the page's acknowledgement: rt.run_effects();
//   if (rt.needs_render() && page_acknowledged) send(rt.render());
//
// The page side is vdom::page::interpreter_js and vdom::page::native_js
// ("vdom/page.hpp"). Tests use vdom::TestHarness ("vdom/testing.hpp", library vdom_testing).
#include "vdom/async.hpp"
#include "vdom/callback.hpp"
#include "vdom/channel.hpp"
#include "vdom/clock.hpp"
#include "vdom/document.hpp"
#include "vdom/event.hpp"
#include "vdom/event_data.hpp"
#include "vdom/executor.hpp"
#include "vdom/html.hpp"
#include "vdom/node.hpp"
#include "vdom/reactive.hpp"
#include "vdom/runtime.hpp"
#include "vdom/task.hpp"
