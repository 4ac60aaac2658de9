/*
 * Turns questions and commands about one page element into small scripts and reads the JSON
 * answers back into typed results. Everything goes through ask(), which runs the script as a query
 * of the window and waits for its answer. The geometry getters then check the answer's shape
 * themselves, while the scrolling and focus commands share act(), which expects a plain boolean.
 * Failures travel as text in the returned std::expected.
 */
#include "shell/element.hpp"

#include <fmt/format.h>

#include <cmath>

#include "shell/script_literal.hpp"

namespace vexa_desktop::element {

namespace {

using query::QueryError;

// For an answer that arrived but has the wrong shape; the dumped JSON shows in the text what the
// page sent.
std::string deserialize_error(const nlohmann::json& answer) {
  return QueryError{QueryError::Kind::deserialize, "unexpected answer " + answer.dump()}.text();
}

// Accepts exactly two numbers: [3, 4.5] gives {3.0, 4.5}, while [1, 2, 3] and ["1", 2] give
// nothing. The size is tested before indexing because a const json array must not be indexed past
// its end.
std::optional<std::pair<double, double>> read_pair(const nlohmann::json& j) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return std::nullopt;
  return std::pair{j[0].get<double>(), j[1].get<double>()};
}

const char* behavior_name(vdom::ScrollBehavior b) {
  return b == vdom::ScrollBehavior::Smooth ? "smooth" : "instant";
}

const char* align_name(vdom::ScrollAlign a) {
  switch (a) {
    case vdom::ScrollAlign::Start:
      return "start";
    case vdom::ScrollAlign::Center:
      return "center";
    case vdom::ScrollAlign::End:
      return "end";
    case vdom::ScrollAlign::Nearest:
      return "nearest";
  }
  // Reached only by a value outside the four enumerators.
  return "start";
}

}  // namespace

// Both {"origin": [10, 20], "size": [300, 40]} and [[10, 20], [300, 40]] give Rect{10, 20, 300,
// 40}. Any other shape leaves origin or size unset and gives nothing.
std::optional<vdom::Rect> read_rect(const nlohmann::json& answer) {
  std::optional<std::pair<double, double>> origin, size;
  if (answer.is_object() && answer.contains("origin") && answer.contains("size")) {
    origin = read_pair(answer["origin"]);
    size = read_pair(answer["size"]);
  } else if (answer.is_array() && answer.size() == 2) {
    origin = read_pair(answer[0]);
    size = read_pair(answer[1]);
  }
  if (!origin || !size) return std::nullopt;
  return vdom::Rect{origin->first, origin->second, size->first, size->second};
}

vdom::Task<std::expected<nlohmann::json, std::string>> DesktopElement::ask(std::string script) {
  std::optional<query::Query> query;
  // The strong reference lasts only for this statement, so this coroutine does not hold the
  // service while it waits for the page.
  if (auto desktop = desktop_.lock()) query = desktop->queries->new_query(script);
  // No query was made because the service has expired; a default QueryError supplies the text.
  if (!query) co_return std::unexpected(QueryError{}.text());
  auto result = co_await query->resolve();
  if (!result) co_return std::unexpected(result.error().text());
  co_return std::move(*result);
}

// The answer true is success and false means the page did not find the element. Anything else,
// null and the number 1 included, is a deserialize error, since json compares the type as well as
// the value.
vdom::Task<std::expected<void, std::string>> DesktopElement::act(std::string script) {
  auto answer = co_await ask(std::move(script));
  if (!answer) co_return std::unexpected(answer.error());
  if (*answer == true) co_return std::expected<void, std::string>{};
  if (*answer == false) co_return std::unexpected(std::string(failed_to_query));
  co_return std::unexpected(deserialize_error(*answer));
}

vdom::Task<std::expected<vdom::Vector2, std::string>> DesktopElement::get_scroll_offset() {
  // One script reads both offsets, left before top, so pair->first is x and pair->second is y.
  auto answer = co_await ask(fmt::format(
      "return [window.interpreter.getScrollLeft({0}), window.interpreter.getScrollTop({0})]", id_));
  if (!answer) co_return std::unexpected(answer.error());
  if (answer->is_null()) co_return std::unexpected(std::string(failed_to_query));
  auto pair = read_pair(*answer);
  if (!pair) co_return std::unexpected(deserialize_error(*answer));
  co_return vdom::Vector2{pair->first, pair->second};
}

vdom::Task<std::expected<vdom::Size2, std::string>> DesktopElement::get_scroll_size() {
  auto answer = co_await ask(fmt::format(
      "return [window.interpreter.getScrollWidth({0}), window.interpreter.getScrollHeight({0})]", id_));
  if (!answer) co_return std::unexpected(answer.error());
  if (answer->is_null()) co_return std::unexpected(std::string(failed_to_query));
  auto pair = read_pair(*answer);
  if (!pair) co_return std::unexpected(deserialize_error(*answer));
  co_return vdom::Size2{pair->first, pair->second};
}

vdom::Task<std::expected<vdom::Rect, std::string>> DesktopElement::get_client_rect() {
  auto answer = co_await ask(fmt::format("return window.interpreter.getClientRect({});", id_));
  if (!answer) co_return std::unexpected(answer.error());
  // Tested before read_rect(), which would turn a null into a deserialize error instead of the
  // missing-element one.
  if (answer->is_null()) co_return std::unexpected(std::string(failed_to_query));
  auto rect = read_rect(*answer);
  if (!rect) co_return std::unexpected(deserialize_error(*answer));
  co_return *rect;
}

vdom::Task<std::expected<void, std::string>> DesktopElement::scroll_to(vdom::ScrollToOptions options) {
  // JSON text is also a valid JavaScript object literal, so the dump goes into the call unquoted,
  // for example scrollTo(7, {"behavior":"smooth","vertical":"start","horizontal":"nearest"}).
  nlohmann::ordered_json o = {{"behavior", behavior_name(options.behavior)},
                              {"vertical", align_name(options.vertical)},
                              {"horizontal", align_name(options.horizontal)}};
  co_return co_await act(fmt::format("return window.interpreter.scrollTo({}, {});", id_, o.dump()));
}

vdom::Task<std::expected<void, std::string>> DesktopElement::scroll(vdom::Vector2 to,
                                                                    vdom::ScrollBehavior behavior) {
  // A coordinate the page cannot read never reaches a script.
  if (!std::isfinite(to.x) || !std::isfinite(to.y))
    co_return std::unexpected(std::string("Scroll position is not finite"));
  // Finite doubles print as plain number literals, such as 12.5; a NaN or infinity would print as
  // nan or inf, which are no JavaScript numbers.
  co_return co_await act(fmt::format("return window.interpreter.scroll({}, {}, {}, {});", id_, to.x, to.y,
                                     script_string(behavior_name(behavior))));
}

vdom::Task<std::expected<void, std::string>> DesktopElement::set_focus(bool focus) {
  co_return co_await act(
      fmt::format("return window.interpreter.setFocus({}, {});", id_, focus ? "true" : "false"));
}

}  // namespace vexa_desktop::element
