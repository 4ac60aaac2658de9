// What the page and the shell say to each other outside the edit channel: IPC messages, the
// scheme's routes and the index page.
#include <gtest/gtest.h>

#include <optional>

#include "shell/index_page.hpp"
#include "shell/ipc.hpp"
#include "shell/navigation.hpp"
#include "shell/protocol.hpp"

using namespace vexa_desktop;

// Checks four functions with tables of input and searches in their output: the IPC message parser,
// the scheme's route choice, the navigation guard and the index page builder. No window is opened;
// each call gets plain text or an options struct, and its result is compared at once. Only the
// navigation test carries state from call to call, in a flag it owns and passes in, so its steps
// depend on their order. The index page tests look at where pieces stand in the built text, or at
// the error returned in place of a page.
TEST(IpcMessage, ReadsBothFormsAndDropsEverythingElse) {
  struct Case {
    std::string text;
    std::optional<std::string> method;  // none: dropped
  };
  // The object form needs one method that is a string and one params, in either order; an unknown
  // key is ignored and a null params is accepted. A repeated key drops the whole message instead
  // of letting the first or last one win. The array form needs exactly two elements.
  const std::vector<Case> cases = {
      {R"({"method":"initialize","params":{}})", "initialize"},
      {R"({"params":{},"method":"initialize","extra":1})", "initialize"},
      {R"(  ["user_event", {"name":"click"}]  )", "user_event"},
      {R"({"method":"js_error","params":null})", "js_error"},
      {R"({"method":"initialize"})", std::nullopt},
      {R"({"params":{}})", std::nullopt},
      {R"({"method":"a","method":"b","params":{}})", std::nullopt},
      {R"({"method":"a","params":1,"params":2})", std::nullopt},
      {R"({"method":"a","params":{}} x)", std::nullopt},
      {R"({"method":3,"params":{}})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"(["a",1,2])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    auto message = ipc::parse_ipc_message(c.text);
    // A dropped message becomes an empty optional, so one comparison covers both outcomes.
    EXPECT_EQ(message ? std::optional(message->method) : std::nullopt, c.method) << c.text;
  }
  // Keys count as repeated only within the outer object: params has a method and a params of its
  // own here, and the message must still be read.
  auto nested = ipc::parse_ipc_message(R"({"method":"user_event","params":{"method":"inner","params":2}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->params["method"], "inner");
}

TEST(SchemeRoutes, SpecialRoutesMatchWithAnySlashesAndQueriesNeverCount) {
  using protocol::Route;
  // The slashes around a special name and the query after it are left out of the match, but the
  // rest must be equal: "/__events?x" is the events route, "/__eventsx" a file. The index is
  // stricter, so "//" is a file too.
  const std::vector<std::pair<std::string, Route>> cases = {
      {"/", Route::index},
      {"", Route::index},
      {"/?x=1", Route::index},
      {"//", Route::file},
      {"//__events", Route::events},
      {"/__events", Route::events},
      {"/__events/", Route::events},
      {"/__events?x", Route::events},
      {"/__file_dialog", Route::file_dialog},
      {"/assets/main.css?v=2", Route::file},
      {"/__eventsx", Route::file},
  };
  for (const auto& [path, route] : cases) EXPECT_EQ(protocol::route_of(path), route) << path;
}

TEST(Navigation, ShellPageLoadsOnceAndWebLinksGoToTheBrowser) {
  using webview::Navigation;
  // Handed to each call below. The first allowed load sets it, which is why the same URL is
  // refused in the second step.
  std::atomic<bool> page_loaded = false;
  struct Step {
    std::string url;
    Navigation expected;
  };
  // In order: the guard carries over from step to step.
  const std::vector<Step> steps = {
      {"vexa://index.html/", Navigation::allow},
      {"vexa://index.html/", Navigation::refuse},
      {"https://vexa.index.html/", Navigation::refuse},
      {"https://example.com/", Navigation::open_in_browser},
      {"http://example.com/vexa://", Navigation::open_in_browser},
      {"mailto:someone@example.com", Navigation::open_in_browser},
      // Nothing else takes the window from the shell's page: a dropped file would replace it.
      {"about:blank", Navigation::refuse},
      {"file:///tmp/x", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
  };
  for (const Step& step : steps)
    EXPECT_EQ(webview::navigation_for(step.url, page_loaded), step.expected) << step.url;
  // The web content ended: its reload passes once.
  page_loaded = false;
  // The http form of the shell's address shares the flag with the vexa form: it uses up the one
  // load, so the next line is refused.
  EXPECT_EQ(webview::navigation_for("http://vexa.localhost/", page_loaded), Navigation::allow);
  EXPECT_EQ(webview::navigation_for("vexa://index.html/", page_loaded), Navigation::refuse);
}

TEST(IndexPage, LoaderStartsTheInterpreterAndOpensTheEditChannel) {
  auto page = protocol::index_page({.root_name = "main",
                                    .headless = true,
                                    .edits_path = "ws://127.0.0.1:5/0/KEY==",
                                    .server_key = "SERVER==",
                                    .custom_head = "<style>x</style>",
                                    .custom_index = std::nullopt});
  ASSERT_TRUE(page) << page.error();
  std::size_t head_comment = page->find("<!-- CUSTOM HEAD -->");
  std::size_t custom = page->find("<style>x</style>");
  EXPECT_LT(head_comment, custom);
  // The custom head ends exactly where the closing tag begins, so it is the last thing in the
  // head.
  EXPECT_EQ(page->find("</head>"), custom + std::string("<style>x</style>").size());

  std::size_t interpreter = page->find("class Interpreter");
  std::size_t native = page->find("class NativeInterpreter");
  std::size_t created =
      page->find(R"(window.interpreter = new NativeInterpreter("vexa://index.html/", true);)");
  std::size_t connect = page->find(R"(waitForRequest("ws://127.0.0.1:5/0/KEY==", "SERVER==");)");
  std::size_t body = page->find("</body>");
  // A text that is not found gives npos, the largest size_t, so it fails the comparison where it
  // stands on the left. The order matters to the page as well: a JavaScript class cannot be used
  // before its declaration has run, and the interpreter has to exist before the edit channel
  // opens.
  EXPECT_NE(interpreter, std::string::npos);
  EXPECT_LT(interpreter, native);
  EXPECT_LT(native, created);
  EXPECT_LT(created, connect);
  EXPECT_LT(connect, body);
  EXPECT_NE(page->find(R"(document.getElementById("main"))"), std::string::npos);
}

// The title is the window's, which carries the project's name: text, never markup.
TEST(IndexPage, TitleIsTheGivenTextEscaped) {
  // Options left at their defaults still give a page, with a default title.
  EXPECT_NE(protocol::index_page({}).value().find("<title>Vexa app</title>"), std::string::npos);
  protocol::IndexOptions options;
  options.title = "Korvane - <b>A&B</b>*";
  const auto page = protocol::index_page(options);
  ASSERT_TRUE(page) << page.error();
  // The ampersand of the text is escaped once, and those of the new entities are left alone: "<b>"
  // becomes "&lt;b&gt;", not "&amp;lt;b&amp;gt;".
  EXPECT_NE(page->find("<title>Korvane - &lt;b&gt;A&amp;B&lt;/b&gt;*</title>"), std::string::npos);
  EXPECT_EQ(page->find("<b>"), std::string::npos);
}

TEST(IndexPage, CustomIndexNeedsTheTagsItIsGivenContentFor) {
  protocol::IndexOptions no_body;
  no_body.custom_index = "<html><head></head></html>";
  EXPECT_EQ(protocol::index_page(no_body).error(), "Body element to exist");
  protocol::IndexOptions no_head;
  no_head.custom_head = "<meta>";
  no_head.custom_index = "<html><body></body></html>";
  EXPECT_EQ(protocol::index_page(no_head).error(), "Head element to exist");
  protocol::IndexOptions custom;
  // There is no head here, but no custom_head either: a missing head is an error only when there
  // is something to put in it.
  custom.custom_index = "<html><body><div id=main></div></body></html>";
  auto page = protocol::index_page(custom);
  ASSERT_TRUE(page);
  // The loader goes after the body's own content, which stays unchanged in front of it.
  EXPECT_TRUE(page->starts_with("<html><body><div id=main></div>\n<script type=\"module\">"));
}
