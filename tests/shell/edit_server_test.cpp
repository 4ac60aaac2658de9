// The edit server's connection checks, its handshake limit and its move to a new port, seen by
// real WebSocket clients on loopback.
#include <future>
#include <mutex>
#include <optional>

#include "shell/edit_queue.hpp"
#include "tests/shell/edits_fixture.hpp"
#include "tests/shell/listener.hpp"
#include "tests/support/config_folder.hpp"

using namespace shell_test;
using namespace vexa_desktop::edits;

namespace {

// "K" in a case stands for the client key text.
std::string expand(std::string pattern, const std::string& key) {
  // Replaces the first K and stops there, so a K inside the inserted key is not expanded again. A
  // pattern without K comes back unchanged.
  if (std::size_t at = pattern.find('K'); at != std::string::npos) pattern.replace(at, 1, key);
  return pattern;
}

// `answer` is compared only when `accepted_id` is empty, so accepted cases leave it blank.
struct TargetCase {
  std::string target;
  std::optional<std::uint32_t> accepted_id;  // none: refused with `answer`
  std::string answer;
};

// These are whole responses with no headers, compared for equality, so one extra header or a
// trailing newline would fail the cases that use them.
const std::string missing_key = "HTTP/1.1 400 Bad Request\r\n\r\nBad Request: Missing key";
const std::string invalid_id = "HTTP/1.1 400 Bad Request\r\n\r\nBad Request: Invalid webview ID";
const std::string invalid_key = "HTTP/1.1 403 Forbidden\r\n\r\nForbidden: Invalid key";

}  // namespace

TEST_F(EditServerTest, ChecksTheTargetAndAnswersRefusalsExactly) {
  std::string key = client_key_text();
  std::string changed = key;
  // Q becomes R and any other character becomes Q, so the changed key differs in one place and
  // keeps its length. A refusal then comes from the content of the key, not from its size.
  changed[7] = changed[7] == 'Q' ? 'R' : 'Q';
  // The ids reach up to 4294967295, the largest 32-bit value, and one more is refused. A single
  // plus sign is accepted, a minus sign is not. Extra slashes at either end are ignored, so "/7/"
  // has no key at all, whereas the empty part inside "/7//K" counts as a wrong key.
  const std::vector<TargetCase> cases = {
      {"/7/K", 7, ""},
      {"//7/K//", 7, ""},
      {"/7/K/x", 7, ""},
      {"/7/K?x=1", 7, ""},
      {"/+7/K", 7, ""},
      {"/4294967295/K", 4294967295u, ""},
      {"/7", std::nullopt, missing_key},
      {"/7/", std::nullopt, missing_key},
      {"/", std::nullopt, invalid_id},
      {"/x/K", std::nullopt, invalid_id},
      {"/-1/K", std::nullopt, invalid_id},
      {"/+/K", std::nullopt, invalid_id},
      {"/-/K", std::nullopt, invalid_id},
      {"/++7/K", std::nullopt, invalid_id},
      {"/4294967296/K", std::nullopt, invalid_id},
      {"/7/" + changed, std::nullopt, invalid_key},
      {"/7/" + key.substr(0, key.size() - 1), std::nullopt, invalid_key},
      {"/7/Kx", std::nullopt, invalid_key},
      {"/7//K", std::nullopt, invalid_key},
  };
  run_scenario([&]() -> asio::awaitable<void> {
    for (const TargetCase& c : cases) {
      SCOPED_TRACE(c.target);
      std::string target = expand(c.target, key);
      // Refusals are read as raw bytes, because the complete response has to be compared.
      if (!c.accepted_id) {
        std::string request = upgrade_request(target);
        std::string answer = co_await raw_exchange(port(), request);
        EXPECT_EQ(answer, c.answer);
        continue;
      }
      // The id the server took from the path is the one whose batches this page gets. Cases
      // share an id, so a case may meet the page of the case before still registered.
      AppliedReceiver applied = queue(*c.accepted_id, "batch for " + c.target);
      // The batch queued above names its own target, so the check on the first message also shows
      // that the page did not receive a batch belonging to an earlier case with the same id.
      Served served = co_await reconnect_until_served(port(), target);
      EXPECT_EQ(served.key, (Message{false, server_key_text()}));
      EXPECT_EQ(served.first, (Message{true, "batch for " + c.target}));
      // The batch stays pending until the page acknowledges it, so without this step `finishes`
      // would have nothing to wait for.
      co_await send_ack(served.page);
      EXPECT_TRUE(finishes(applied));
    }
  });
}

TEST_F(EditServerTest, RequestThatIsNoUpgradeIsRefusedAndTheServerGoesOn) {
  run_scenario([&]() -> asio::awaitable<void> {
    // The id and key are valid here, so the refusal is due to the absent upgrade headers and not
    // to the path.
    std::string plain_get = "GET /7/" + client_key_text() + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string answer = co_await raw_exchange(port(), plain_get);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
    // Any reply, or none, will do as long as it does not contain 101, the status with which a
    // server agrees to switch protocols.
    std::string garbage = co_await raw_exchange(port(), "\x16\x03\x01 not http at all\r\n\r\n");
    EXPECT_EQ(garbage.find("101"), std::string::npos) << garbage;
    // Receiving the key on a new connection shows that the server still accepts pages after both
    // bad requests.
    Page page = co_await connect_page(port(), target(1));
    Message got7 = co_await read_message(page);
    EXPECT_EQ(got7, (Message{false, server_key_text()}));
  });
}

// An opening that is no valid WebSocket upgrade fails in the handshake itself: it never gets
// as far as the path checks, whose answers would tell a stranger which part was wrong.
TEST_F(EditServerTest, BrokenOpeningFailsBeforeThePathIsChecked) {
  struct OpeningCase {
    std::string name;
    std::string header;       // of the browser's opening request
    std::string replacement;  // empty: the header is left out
    std::string status_line;
  };
  const std::vector<OpeningCase> cases = {
      {"no key", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "", "HTTP/1.1 400"},
      {"no version", "Sec-WebSocket-Version: 13\r\n", "", "HTTP/1.1 400"},
      {"old version", "Sec-WebSocket-Version: 13\r\n", "Sec-WebSocket-Version: 8\r\n", "HTTP/1.1 426"},
      {"no host", "Host: 127.0.0.1\r\n", "", "HTTP/1.1 400"},
  };
  run_scenario([&]() -> asio::awaitable<void> {
    for (const OpeningCase& c : cases) {
      // Each target would also fail a path check, the first for its key and the second for its id.
      // The absence of both messages below therefore shows that the handshake refused the request
      // first.
      for (const std::string& target : {std::string("/7/wrong"), "/x/" + client_key_text()}) {
        // Ten characters tell the two targets apart without printing the long key in the trace.
        SCOPED_TRACE(c.name + " " + target.substr(0, 10));
        std::string request = upgrade_request(target);
        // The header must match the text from `upgrade_request` byte for byte: if it is not found,
        // `replace` gets npos as its position and throws std::out_of_range.
        request.replace(request.find(c.header), c.header.size(), c.replacement);
        std::string answer = co_await raw_exchange(port(), request);
        EXPECT_TRUE(answer.starts_with(c.status_line)) << answer;
        EXPECT_EQ(answer.find("Forbidden: Invalid key"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Bad Request: Invalid webview ID"), std::string::npos) << answer;
      }
    }
  });
}

TEST_F(EditServerTest, IdleClientNeitherBlocksPagesNorStaysOpen) {
  // Replaces the server that SetUp started, so the port and keys read from here on belong to the
  // one with the short limit.
  start({.handshake_limit = std::chrono::milliseconds(300)});
  run_scenario([&]() -> asio::awaitable<void> {
    asio::ip::tcp::socket idle(co_await asio::this_coro::executor);
    co_await idle.async_connect({asio::ip::address_v4::loopback(), port()}, asio::use_awaitable);
    // The idle socket is already connected and has sent nothing, so this page is served only if
    // handshakes do not wait for one another.
    Page page = co_await connect_page(port(), target(3));
    Message got8 = co_await read_message(page);
    EXPECT_EQ(got8, (Message{false, server_key_text()}));
    char byte;
    // as_tuple hands the error back as a value instead of throwing it. The expected eof means an
    // orderly close by the server; a reset would be a different error and fail the test.
    auto [ec, n] = co_await idle.async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
    EXPECT_EQ(ec, asio::error::eof) << "the server should close a connection that never sends its request";
  });
}

TEST_F(EditServerTest, FailedListenerMovesToNewKeysAndPortWhileConnectedPagesStay) {
  // Both the location and the target are taken before the move, because `port()` and `target()`
  // read the server's current location and would give the new values afterwards.
  ServerLocation before = location();
  std::string old_target = target(2);
  std::promise<void> moved;
  std::once_flag once;
  // The waker may run more than once, and a second `set_value` on the same promise would throw, so
  // call_once lets only the first call through.
  shared().location_changed->add_waker([&] { std::call_once(once, [&] { moved.set_value(); }); });
  NotifyWait wait = owned_notify_future(shared().location_changed);

  run_scenario([&]() -> asio::awaitable<void> {
    Page stays = co_await connect_page(before.port, target(1));
    Message got1 = co_await read_message(stays);
    EXPECT_EQ(got1.bytes, server_key_text());
    queue(1, "before the move");
    Message got2 = co_await read_message(stays);
    EXPECT_EQ(got2.bytes, "before the move");
    co_await send_ack(stays);

    EXPECT_TRUE(break_listener(before.port));
    // This blocks the thread that runs the scenario, so the move has to be completed by the
    // server's own thread.
    auto status = moved.get_future().wait_for(std::chrono::seconds(30));
    EXPECT_EQ(status, std::future_status::ready);
    EXPECT_TRUE(wait.completed());

    ServerLocation after = location();
    EXPECT_NE(after.client_key, before.client_key);
    EXPECT_NE(after.server_key, before.server_key);
    EXPECT_NE(after.port, 0);

    // Either the connection attempt or the first read may throw, and both count as the old address
    // being gone.
    bool old_path_failed = false;
    try {
      Page old_page = co_await connect_page(before.port, old_target);
      co_await read_message(old_page);
    } catch (const std::exception&) { old_path_failed = true; }
    EXPECT_TRUE(old_path_failed) << "the old listener must be closed";

    // Uses the page opened before the move, which gets this batch without reconnecting.
    queue(1, "after the move");
    Message got3 = co_await read_message(stays);
    EXPECT_EQ(got3.bytes, "after the move");
    co_await send_ack(stays);

    // Same id as `old_target`, but `target()` now builds the path from the new client key.
    Page fresh = co_await connect_page(after.port, target(2));
    Message got9 = co_await read_message(fresh);
    EXPECT_EQ(got9, (Message{false, server_key_text()}));
  });
}

// Work that throws on a page's connection (here the web view's waker, run when the page
// acknowledges) ends that connection only: it is logged, and the server goes on.
TEST_F(EditServerTest, ConnectionWhoseWorkThrowsIsLoggedAndTheServerGoesOn) {
  test_support::CaptureSink& log = test_support::capture("shell-edits-test");
  // Discards events captured earlier, so the comparison at the end sees just what this test logs.
  log.take();
  EditQueue failing(server->shared(), [] { throw std::runtime_error("waker failed"); });
  failing.send_edits(bytes_of("first"));
  std::string path = failing.edits_path();
  run_scenario([&]() -> asio::awaitable<void> {
    Page page = co_await connect_page(port(), path.substr(path.find('/', 5)));
    // The first message is the server key, which must be read before the batch arrives.
    co_await read_message(page);
    Message first = co_await read_message(page);
    EXPECT_EQ(first.bytes, "first");
    co_await send_ack(page);
    // The acknowledgement makes the server run the throwing waker; the page sees the result as a
    // failed read.
    bool ended = false;
    try {
      co_await read_message(page);
    } catch (const boost::system::system_error&) { ended = true; }
    EXPECT_TRUE(ended) << "the failed connection should close";

    // Another web view is served after the failure, which shows that the exception did not stop
    // the server.
    queue(77, "still served");
    Page other = co_await connect_page(port(), target(77));
    Message key = co_await read_message(other);
    EXPECT_EQ(key, (Message{false, server_key_text()}));
    Message next = co_await read_message(other);
    EXPECT_EQ(next, (Message{true, "still served"}));
  });
  std::vector<test_support::LogEvent> errors;
  for (auto& event : log.take())
    if (event.level == spdlog::level::err) errors.push_back(event);
  // Comparing the whole list requires exactly one error event, with the exception's type and
  // message in its text.
  EXPECT_EQ(errors, (std::vector<test_support::LogEvent>{
                        {spdlog::level::err, "Korvane::vexa_desktop::edits",
                         "edit connection ended with an exception error=std::runtime_error: waker failed"}}));
}
