#pragma once
// The page-side scripts, built into the program from vdom/page/*.js.
#include <string_view>

namespace vdom::page {

// The interpreter: applies edit batches, delegates listeners, serialises events, sends
// "mounted" events and answers element queries. Defines window.Interpreter.
extern const std::string_view interpreter_js;
// The shell wiring on top of it: edit channel, synchronous events, IPC. Defines
// window.NativeInterpreter.
extern const std::string_view native_js;
// Queries: window.createQuery, window.getQuery and window.sendToQuery, over IPC "query" messages.
extern const std::string_view eval_js;

}  // namespace vdom::page
