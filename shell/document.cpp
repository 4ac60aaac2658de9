/*
 * Runs scripts in a window's page as queries and wraps each in an evaluator that passes values
 * both ways. Title changes and new head elements take the same path, as generated scripts whose
 * evaluator is dropped at once. The window is held weakly throughout, so a document may outlive
 * it.
 */
#include "shell/document.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "shell/script_literal.hpp"

namespace vexa_desktop::document {

namespace {

using query::QueryError;

// One script's conversation with the page. Without a query, because the window had gone when the
// script was evaluated, each call returns the error text of a default QueryError.
class DesktopEvaluator final : public vdom::Evaluator {
 public:
  DesktopEvaluator(std::weak_ptr<desktop_context::DesktopService> desktop, std::optional<query::Query> query)
      : desktop_(std::move(desktop)), query_(std::move(query)) {}

  std::expected<void, std::string> send(const nlohmann::json& value) override {
    auto desktop = desktop_.lock();
    // The window is checked again here because it can go after the query was made, and sending
    // needs its query engine; receiving and joining use the query alone.
    if (!desktop || !query_) return std::unexpected(QueryError{}.text());
    if (auto sent = desktop->queries->send(query_->id, value); !sent)
      return std::unexpected(sent.error().text());
    return {};
  }

  vdom::Task<std::expected<nlohmann::json, std::string>> recv() override {
    if (!query_) co_return std::unexpected(QueryError{}.text());
    auto value = co_await query_->next_value();
    if (!value) co_return std::unexpected(value.error().text());
    co_return std::move(*value);
  }

  vdom::Task<std::expected<nlohmann::json, std::string>> join() override {
    if (!query_) co_return std::unexpected(QueryError{}.text());
    auto result = co_await query_->resolve();
    if (!result) co_return std::unexpected(result.error().text());
    co_return std::move(*result);
  }

 private:
  std::weak_ptr<desktop_context::DesktopService> desktop_;
  std::optional<query::Query> query_;
};

constexpr const char* create_element_in_head =
    "window.createElementInHead = function (tag, attributes, children) {"
    " const element = document.createElement(tag);"
    " for (const [name, value] of attributes) element.setAttribute(name, value);"
    " if (children !== null) element.appendChild(document.createTextNode(children));"
    " document.head.appendChild(element);"
    " }";

}  // namespace

std::unique_ptr<vdom::Evaluator> DesktopDocument::eval(std::string script) {
  std::optional<query::Query> query;
  // With no window the query stays empty, yet an evaluator is still returned, so callers meet an
  // error and not a null pointer.
  if (auto desktop = desktop_.lock()) query = desktop->queries->new_query(script);
  return std::make_unique<DesktopEvaluator>(desktop_, std::move(query));
}

void DesktopDocument::set_title(std::string title) {
  auto desktop = desktop_.lock();
  if (!desktop || !desktop->window) return;
  gtk_window_set_title(desktop->window, title.c_str());
  // The page's title is its name to screen readers: it follows the window's.
  eval(fmt::format("document.title = {};", script_string(title)));
}

void DesktopDocument::create_head_element(std::string tag,
                                          std::vector<std::pair<std::string, std::string>> attrs,
                                          std::optional<std::string> contents) {
  eval(head_element_script(tag, attrs, contents));  // nothing waits for it
}

std::string head_element_script(const std::string& tag,
                                const std::vector<std::pair<std::string, std::string>>& attrs,
                                const std::optional<std::string>& contents) {
  nlohmann::json pairs = nlohmann::json::array();
  // Each attribute becomes a two-element array, as the script's loop unpacks it: rel and icon give
  // [["rel","icon"]].
  for (const auto& [name, value] : attrs) pairs.push_back({name, value});
  // The helper goes in as an argument, so its braces are not read as format fields. It is defined
  // anew in each script, which therefore needs no earlier setup in the page. Missing contents
  // become a bare null, which adds no text node, while an empty string still adds one.
  return fmt::format("{};window.createElementInHead({}, {}, {});", create_element_in_head, script_string(tag),
                     script_literal(pairs), contents ? script_string(*contents) : "null");
}

}  // namespace vexa_desktop::document
