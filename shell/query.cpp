/*
 * Runs scripts in the page and brings their answers back to native callers. new_query keeps the
 * sending ends of two channels in an entry and gives the receiving ends to the caller as a Query.
 * The script posts replies tagged with the entry's id; parse_query_reply checks their shape and
 * handle_reply passes them to the entry's senders. Erasing an entry destroys its senders, which is
 * what ends a pending resolve or next_value with an error.
 */
#include "shell/query.hpp"

#include <fmt/format.h>

#include "shell/script_literal.hpp"

namespace vexa_desktop::query {

std::string QueryError::text() const {
  switch (kind) {
    case Kind::recv:
      return fmt::format("Error receiving query result: {}", detail);
    case Kind::send:
      return fmt::format("Error sending message to query: {}", detail);
    case Kind::deserialize:
      return fmt::format("Error deserializing query result: {}", detail);
    case Kind::finished:
      return "Query has already been resolved";
  }
  return {};
}

std::optional<QueryReply> parse_query_reply(const nlohmann::json& params) {
  const nlohmann::json* id = nullptr;
  const nlohmann::json* data = nullptr;
  if (params.is_array() && params.size() == 2) {
    id = &params[0];
    data = &params[1];
  } else if (params.is_object()) {
    auto i = params.find("id");
    auto d = params.find("data");
    if (i == params.end() || d == params.end()) return std::nullopt;
    id = &*i;
    data = &*d;
  } else {
    return std::nullopt;
  }
  // A negative or fractional id is refused here, so the conversion to QueryId below cannot change
  // its value.
  if (!id->is_number_unsigned() || !data->is_object()) return std::nullopt;
  auto method = data->find("method");
  if (method == data->end() || !method->is_string()) return std::nullopt;
  QueryReply reply;
  reply.id = id->get<QueryId>();
  auto value = data->find("data");
  bool has_value = value != data->end();
  if (has_value) reply.data = *value;
  const std::string& m = method->get_ref<const std::string&>();
  // A script that returns nothing posts no "data" key, because JSON.stringify leaves out
  // undefined. So [3, {"method":"return"}] is a valid reply with null data, while [3,
  // {"method":"send"}] is refused.
  if (m == "return") {
    reply.method = QueryReply::Method::return_value;
  } else if (m == "return_error" && has_value) {
    reply.method = QueryReply::Method::return_error;
  } else if (m == "send" && has_value) {
    reply.method = QueryReply::Method::send;
  } else if (m == "drop") {
    reply.method = QueryReply::Method::drop;
  } else {
    return std::nullopt;
  }
  return reply;
}

// The body goes in as a string literal and is compiled by the AsyncFunction constructor, so a
// syntax error in it is caught and reported as "Invalid JS" instead of breaking the wrapper. The
// inner try covers a result that JSON.stringify cannot write, such as a cyclic object. Doubled
// braces are fmt's escape for single ones.
std::string query_script(QueryId id, std::string_view body) {
  // The result goes before the channel closes: closing frees the entry on the native side.
  return fmt::format(
      R"((function () {{
  const vexa = window.createQuery({0});
  const post = (data) => window.ipc.postMessage(JSON.stringify({{ method: "query", params: {{ id: {0}, data: data }} }}));
  const post_error = (err) => post({{ data: err, method: "return_error" }});
  try {{
    const AsyncFunction = async function () {{}}.constructor;
    new AsyncFunction("vexa", {1})(vexa).then(
      (result) => {{
        try {{ post({{ data: result, method: "return" }}); }} catch (err) {{ post_error("Error running JS: " + err); }}
        vexa.close();
      }},
      (err) => {{ post_error("Error running JS: " + err); vexa.close(); }});
  }} catch (error) {{
    post_error("Invalid JS: " + error);
    vexa.close();
  }}
}})();)",
      id, script_string(body));
}

vdom::Task<std::expected<nlohmann::json, QueryError>> Query::resolve() {
  if (!result) co_return std::unexpected(QueryError{QueryError::Kind::finished, {}});
  // The receiver is taken out before the wait, so a second call gets the finished error even while
  // the first is still waiting.
  auto receiver = std::move(*result);
  result.reset();
  std::optional<PageResult> got = co_await vdom::recv(receiver);
  // An empty optional means the sender was destroyed without a result; an error inside it is the
  // page's own.
  if (!got) co_return std::unexpected(QueryError{QueryError::Kind::recv, "oneshot canceled"});
  if (!*got) co_return std::unexpected(QueryError{QueryError::Kind::recv, got->error()});
  co_return std::move(**got);
}

vdom::Task<std::expected<nlohmann::json, QueryError>> Query::next_value() {
  std::optional<nlohmann::json> value = co_await vdom::recv(page_values);
  if (!value) co_return std::unexpected(QueryError{QueryError::Kind::recv, "Receive channel closed"});
  co_return std::move(*value);
}

Query QueryEngine::new_query(std::string_view body) {
  auto [values_tx, values_rx] = vdom::queue<nlohmann::json>();
  auto [result_tx, result_rx] = vdom::oneshot<PageResult>();
  QueryId id = next_id_++;
  // The entry exists before the script runs, so a reply finds it. While the engine is held the
  // script is not run, then or later: the entry just waits for clear.
  entries_.emplace(id, Entry{std::move(values_tx), std::move(result_tx)});
  if (!held_) evaluate_(query_script(id, body));
  return Query{id, std::move(values_rx), std::move(result_rx)};
}

void QueryEngine::handle_reply(const QueryReply& reply) {
  auto it = entries_.find(reply.id);
  if (it == entries_.end()) return;
  Entry& entry = it->second;
  switch (reply.method) {
    case QueryReply::Method::return_value:
      // Moving the sender out makes a second result for the same id do nothing. The entry itself
      // stays until "drop", so send still accepts values after the result.
      if (entry.result) std::exchange(entry.result, std::nullopt)->send(reply.data);
      break;
    case QueryReply::Method::return_error:
      // dump gives JSON text, so a page error of boom arrives with its quotes, as "boom".
      if (entry.result) std::exchange(entry.result, std::nullopt)->send(std::unexpected(reply.data.dump()));
      break;
    case QueryReply::Method::send:
      entry.page_values.send(reply.data);
      break;
    case QueryReply::Method::drop:
      entries_.erase(it);
      break;
  }
}

std::expected<void, QueryError> QueryEngine::send(QueryId id, const nlohmann::json& value) {
  if (!entries_.contains(id)) return std::unexpected(QueryError{QueryError::Kind::finished, {}});
  deliver_(id, script_literal(value));
  return {};
}

void QueryEngine::clear() {
  // The entries are moved out first, so that the engine is already empty when their senders are
  // destroyed at the end of this function.
  auto gone = std::move(entries_);
  entries_.clear();
}

}  // namespace vexa_desktop::query
