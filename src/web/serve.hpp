#pragma once
// The web remote role: its runtime, the bind, the page folder, and serving.
#include <filesystem>
#include <functional>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "src/web/connections.hpp"
#include "src/web/web.hpp"

namespace web {

// The role's body; reads the process's arguments itself. 0 when started with "--child" and
// standard input ended, 3 when the port stays taken, 1 when serving ends or cannot start.
int run(int argc, char** argv);

// Runs `body` on the role's runtime (2 workers, a pool for blocking work) to its end and gives
// its result; 1, logged, when it fails or the runtime cannot be built.
int on_runtime(const std::function<boost::asio::awaitable<int>(boost::asio::any_io_executor)>& body);

// The bind with its retries, the shared record, the beacon and the accept loop; blocking work
// goes to `blocking`. 3 when the port stays taken, 1 when serving ends.
boost::asio::awaitable<int> serve(boost::asio::any_io_executor blocking);

// Serves one accepted connection as a session of its own on the socket's executor, counted by
// `connections` while it lasts. A connection refused by the counts, or whose session cannot be
// set up (memory ran out), is closed and logged; the accept loop goes on either way.
void take_connection(boost::asio::ip::tcp::socket socket, Connections& connections, const Web& web);

// Runs on every thread of the runtime: below the measurement in the scheduler's eyes.
void below_the_measurement();

// KV_WEB_DIR when set and not empty, else the first of "Resources/web" and "web" holding an
// "index.html" beside the executable or one of its 6 nearest ancestors.
std::optional<std::filesystem::path> find_page();

}  // namespace web
