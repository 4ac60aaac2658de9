#pragma once
// Queries: scripts the shell runs in a window's page that may talk back. Each has an entry
// under a 64-bit id that is never used again in the process's window; the page answers with
// IPC "query" messages: values it sends, its result (a value or an error text) and "drop"
// when its channel is gone. Main thread only.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vdom/channel.hpp"
#include "vdom/task.hpp"

namespace vexa_desktop::query {

using QueryId = std::uint64_t;

struct QueryError {
  enum class Kind { recv, send, deserialize, finished };
  Kind kind = Kind::finished;
  std::string detail;
  // "Error receiving query result: {}", "Error sending message to query: {}",
  // "Error deserializing query result: {}", "Query has already been resolved".
  std::string text() const;
  bool operator==(const QueryError&) const = default;
};

// A page's reply: {"id": N, "data": {"method": ..., "data": ...}} or [N, data].
struct QueryReply {
  enum class Method { return_value, return_error, send, drop };
  QueryId id = 0;
  Method method = Method::drop;
  nlohmann::json data;  // null when absent
};
std::optional<QueryReply> parse_query_reply(const nlohmann::json& params);

// The script that runs `body` as an async function of one parameter, vexa (the query's
// channel), and reports its result, its failure and its end for query `id`.
std::string query_script(QueryId id, std::string_view body);

// The result a script ends with: its value, or the page's error text (JSON text).
using PageResult = std::expected<nlohmann::json, std::string>;

// One query's native end.
struct Query {
  QueryId id = 0;
  vdom::QueueReceiver<nlohmann::json> page_values;
  std::optional<vdom::OneShotReceiver<PageResult>> result;

  // The script's result. Errors: the page's error text or a cancelled result (recv), the
  // result already taken (finished).
  vdom::Task<std::expected<nlohmann::json, QueryError>> resolve();
  // The next value the script sent; recv "Receive channel closed" once its entry is gone.
  vdom::Task<std::expected<nlohmann::json, QueryError>> next_value();
};

class QueryEngine {
 public:
  // Runs a script in the page.
  using Evaluate = std::function<void(const std::string&)>;
  // Hands query `id` the value of a JSON text through a script that is the same for every
  // value: the page keeps each distinct script source it ran, so values must not be scripts.
  using Deliver = std::function<void(QueryId id, const std::string& json)>;
  // The function body a Deliver runs, with the arguments `id` (a number) and `value` (the text).
  static constexpr const char* deliver_body = "window.sendToQuery(id, JSON.parse(value));";

  QueryEngine(Evaluate evaluate, Deliver deliver)
      : evaluate_(std::move(evaluate)), deliver_(std::move(deliver)) {}

  // Registers a query and, unless the engine is held (the page is being recovered), runs it.
  Query new_query(std::string_view body);
  // Routes a page's reply to its entry; replies for unknown ids are dropped.
  void handle_reply(const QueryReply& reply);
  // Sends `value` to the running script's vexa.recv. Fails when the entry is gone (the
  // script has ended); a page that no longer holds the channel answers "drop".
  std::expected<void, QueryError> send(QueryId id, const nlohmann::json& value);
  // While held, new queries wait unrun; `clear` drops every entry (their waits end with errors).
  void hold(bool held) { held_ = held; }
  void clear();
  bool contains(QueryId id) const { return entries_.contains(id); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    vdom::QueueSender<nlohmann::json> page_values;
    std::optional<vdom::OneShotSender<PageResult>> result;
  };
  Evaluate evaluate_;
  Deliver deliver_;
  std::map<QueryId, Entry> entries_;
  QueryId next_id_ = 0;
  bool held_ = false;
};

}  // namespace vexa_desktop::query
