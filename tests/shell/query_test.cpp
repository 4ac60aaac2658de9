// Queries on the native side: reading the page's replies, routing them to their entries, the
// script the page runs, and the literals every script is built with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/query.hpp"
#include "shell/script_literal.hpp"
#include "vdom/clock.hpp"
#include "vdom/executor.hpp"

using namespace vexa_desktop;
using namespace vexa_desktop::query;
using nlohmann::json;

namespace {

using Answer = std::expected<json, QueryError>;

// Runs the query engine without a page. The fixture's two callbacks record each script the engine
// would run and each JSON text it would deliver, and the tests play the page by passing reply
// messages through the parser into the engine. Answers come from coroutines, so they run on an
// executor with a virtual clock and are looked at once nothing more is ready. The tests outside
// the fixture check the reply parser, the literals that scripts are built with and the length
// limits on error texts.
class Queries : public testing::Test {
 protected:
  vdom::VirtualClock clock;
  // Takes the clock by reference, so clock has to stay declared above it: members are built in
  // order of declaration and destroyed in reverse.
  vdom::Executor executor{clock};
  std::vector<std::string> scripts;
  std::vector<std::pair<QueryId, std::string>> delivered;
  // Stays below the two vectors, so that they exist for as long as the engine can call back into
  // them.
  QueryEngine engine{[this](const std::string& s) { scripts.push_back(s); },
                     [this](QueryId id, const std::string& json) { delivered.emplace_back(id, json); }};

  // Runs `task` as far as it goes now; none while it still waits.
  std::optional<Answer> run(vdom::Task<Answer> task) {
    // On the heap and shared, because a task that still waits keeps its coroutine after this
    // function has returned and may write its answer later.
    auto out = std::make_shared<std::optional<Answer>>();
    // The lambda takes parameters and captures nothing: parameters are moved into the coroutine's
    // frame, while captures would die with the temporary lambda at the first suspension.
    executor.spawn([](vdom::Task<Answer> t, std::shared_ptr<std::optional<Answer>> out) -> vdom::Task<void> {
      *out = co_await t;
    }(std::move(task), out));
    executor.run_ready();
    return *out;
  }
  // The parser's result is used unchecked, so params must be a reply that it accepts.
  void reply(const std::string& params) { engine.handle_reply(*parse_query_reply(json::parse(params))); }
};

QueryError recv(std::string detail) { return {QueryError::Kind::recv, std::move(detail)}; }

}  // namespace

TEST(QueryReply, ReadsBothFormsAndRefusesTheRest) {
  struct Case {
    const char* params;
    std::optional<QueryReply::Method> method;
    json data = nullptr;
  };
  // A return without data reads as null, which is what a page sends for undefined, since
  // JSON.stringify leaves such keys out. A send or return_error without data is refused, as are an
  // unknown method and an id that is negative, text or absent.
  const std::vector<Case> cases = {
      {R"({"id":7,"data":{"data":42,"method":"return"}})", QueryReply::Method::return_value, 42},
      {R"({"id":7,"data":{"method":"return"}})", QueryReply::Method::return_value, nullptr},
      {R"([7,{"method":"send","data":{"x":1}}])", QueryReply::Method::send, {{"x", 1}}},
      {R"({"id":7,"data":{"method":"return_error","data":"Invalid JS: x"},"extra":1})",
       QueryReply::Method::return_error, "Invalid JS: x"},
      {R"({"id":7,"data":{"method":"drop"}})", QueryReply::Method::drop},
      {R"({"id":3,"data":{"method":"exit"}})", std::nullopt},
      {R"({"id":3,"data":{"method":"send"}})", std::nullopt},
      {R"({"id":3,"data":{"method":"return_error"}})", std::nullopt},
      {R"({"id":-1,"data":{"method":"drop"}})", std::nullopt},
      {R"({"id":"1","data":{"method":"drop"}})", std::nullopt},
      {R"({"data":{"method":"drop"}})", std::nullopt},
      {R"({"id":1,"data":{}})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto reply = parse_query_reply(json::parse(c.params));
    ASSERT_EQ(reply.has_value(), c.method.has_value());
    // Past this line both the reply and the expected method are set.
    if (!reply) continue;
    EXPECT_EQ(reply->method, *c.method);
    EXPECT_EQ(reply->data, c.data);
  }
}

TEST_F(Queries, RepliesReachTheirEntryOnce) {
  Query a = engine.new_query("return 1;");
  Query b = engine.new_query("return 2;");
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(b.id, 1u);
  ASSERT_EQ(scripts.size(), 2u);
  // The script names its own id, which is how the page's replies find their way back to this
  // entry.
  EXPECT_NE(scripts[1].find("window.createQuery(1)"), std::string::npos);

  // These replies come in before anyone waits for them, so the engine has to keep them. Sent
  // values and the result are kept apart: next_value still gives "first" and "second" after the
  // return has arrived.
  reply(R"({"id":0,"data":{"method":"send","data":"first"}})");
  reply(R"({"id":0,"data":{"method":"send","data":"second"}})");
  reply(R"({"id":0,"data":{"method":"return","data":5}})");
  reply(R"({"id":0,"data":{"method":"return","data":6}})");  // only the first result counts
  reply(R"({"id":1,"data":{"method":"return_error","data":"Error running JS: late"}})");
  reply(R"({"id":9,"data":{"method":"return","data":1}})");  // no such entry: dropped
  EXPECT_EQ(run(a.next_value()), Answer("first"));
  EXPECT_EQ(run(a.next_value()), Answer("second"));
  EXPECT_EQ(run(a.resolve()), Answer(5));
  // The result can be taken once; a second resolve gets the default error, whose text is checked
  // below.
  EXPECT_EQ(run(a.resolve()), Answer(std::unexpected(QueryError{})));
  // The error detail is the JSON text of the reply's data, so a string keeps its quotes.
  EXPECT_EQ(run(b.resolve()), Answer(std::unexpected(recv("\"Error running JS: late\""))));
  EXPECT_EQ(QueryError{}.text(), "Query has already been resolved");

  // The page let go: the values channel closes, and a send fails so the owner can start over.
  EXPECT_TRUE(engine.send(0, "more"));
  reply(R"({"id":0,"data":{"method":"drop"}})");
  EXPECT_FALSE(engine.contains(0));
  EXPECT_EQ(run(a.next_value()), Answer(std::unexpected(recv("Receive channel closed"))));
  EXPECT_EQ(engine.send(0, "more").error(), QueryError{});
  // Only the send made before the drop was delivered.
  EXPECT_EQ(delivered, (std::vector<std::pair<QueryId, std::string>>{{0, R"("more")"}}));

  // Ids are never used again.
  EXPECT_EQ(engine.new_query("").id, 2u);
}

// The page keeps every distinct script it runs: values, however many and however different,
// travel as JSON texts beside one script, in the order they were sent.
TEST_F(Queries, ValuesAreDeliveredAsTextsNeverAsScripts) {
  Query q = engine.new_query("for (;;) await vexa.recv();");
  // The first literal is split because a hex escape takes in every hex digit that follows: the b
  // of "break" would become part of \xA8.
  const std::vector<json> values = {"line\xE2\x80\xA8" "break", {{"path", "M0 0 L1 1"}}, nullptr, 1.5};
  for (const json& v : values) ASSERT_TRUE(engine.send(q.id, v));
  EXPECT_EQ(scripts.size(), 1u) << "only the query's own script runs";
  ASSERT_EQ(delivered.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(delivered[i].first, q.id);
    // Compared as parsed values, so the test does not depend on how the text is formatted.
    EXPECT_EQ(json::parse(delivered[i].second), values[i]);
  }
}

TEST_F(Queries, HeldQueriesWaitUnrunAndAClearEndsThemWithAnError) {
  Query before = engine.new_query("await new Promise(() => {});");
  auto waiting = std::make_shared<std::optional<Answer>>();
  // The query is moved into the coroutine, so it lives as long as the wait does.
  executor.spawn([](Query q, std::shared_ptr<std::optional<Answer>> out) -> vdom::Task<void> {
    *out = co_await q.resolve();
  }(std::move(before), waiting));
  executor.run_ready();
  EXPECT_FALSE(waiting->has_value());

  engine.hold(true);
  Query during = engine.new_query("return 1;");
  EXPECT_EQ(scripts.size(), 1u) << "a query started while the page is recovered must not run";
  // Cleared before the hold is lifted, so the held query ends with an error and is not started on
  // release.
  engine.clear();
  engine.hold(false);
  executor.run_ready();
  EXPECT_EQ(*waiting, Answer(std::unexpected(recv("oneshot canceled"))));
  EXPECT_EQ(run(during.resolve()), Answer(std::unexpected(recv("oneshot canceled"))));
  EXPECT_EQ(engine.size(), 0u);
  engine.new_query("return 2;");
  // One script from before the hold and one from now: the held query's script never ran.
  EXPECT_EQ(scripts.size(), 2u);
}

TEST(ScriptLiteral, EveryValueIsAValidLiteral) {
  struct Case {
    json value;
    std::string literal;
  };
  // A byte that is not valid UTF-8 becomes U+FFFD, whose bytes are EF BF BD. The two line
  // separators are escaped, while other letters beyond ASCII stay as they are.
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"quote \" backslash \\ newline \n tab \t", R"("quote \" backslash \\ newline \n tab \t")"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {std::string("nul ") + std::string(1, '\0') + "1", R"("nul \u00001")"},  // never \0 then a digit
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
      {{{"k", "</script>"}, {"n", 1.5}}, R"({"k":"</script>","n":1.5})"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(script_literal(c.value), c.literal) << c.literal;
  EXPECT_EQ(script_string("a\"b"), R"("a\"b")");
  // The body goes into the query script as one literal.
  EXPECT_NE(query_script(4, "return \"x\u2028\";").find(R"("return \"x\u2028\";")"), std::string::npos);
}

TEST(JsErrorText, IsCutWhateverThePageSent) {
  std::string long_msg(2500, 'm');
  std::string long_at(300, 'a');
  json cut = json::parse(ipc::js_error_text({{"msg", long_msg}, {"at", long_at}, {"repeat", 1}}));
  // Each field has its own limit: 2500 characters are cut to 2000, and 300 to 200.
  EXPECT_EQ(cut["msg"].get<std::string>().size(), 2000u);
  EXPECT_EQ(cut["at"].get<std::string>().size(), 200u);
  EXPECT_EQ(cut["repeat"], 1);
  // Characters, not bytes: a two-byte letter is never split.
  std::string wide;
  for (int i = 0; i < 2100; ++i) wide += "\xC3\xA9";
  // 2100 letters of two bytes are cut to 2000 letters, which is 4000 bytes.
  EXPECT_EQ(json::parse(ipc::js_error_text({{"msg", wide}}))["msg"].get<std::string>().size(), 4000u);
  // Any other shape is capped as a whole.
  std::string huge = ipc::js_error_text({{"other", std::string(10000, 'x')}});
  EXPECT_LE(huge.size(), 4096u);
  // Short fields pass unchanged; the keys come out sorted because the JSON library keeps objects
  // in key order.
  EXPECT_EQ(ipc::js_error_text({{"msg", "boom"}, {"at", "a.js:1:2"}, {"repeat", 2}}),
            R"({"at":"a.js:1:2","msg":"boom","repeat":2})");
}
