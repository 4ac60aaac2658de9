/*
 * Keeps the cell `lan_addresses` in step with a web server on this machine. Each round of
 * `watch_remote` hands the blocking probe `remote_addresses` to `vdom::blocking`, awaits its list,
 * compares that with the cell and then sleeps. The probe gives up with an empty list at the first
 * check that fails, so the card's addresses vanish on the round after the server stops answering.
 */
#include "src/ui/main_window/right_pane/remote/remote_watch.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/logging/logging.hpp"
#include "src/proto/version.hpp"
#include "src/web/addresses.hpp"
#include "src/web/fetch.hpp"
#include "src/web/ports.hpp"
#include "src/web/token.hpp"
#include "vdom/async.hpp"
#include "vdom/executor.hpp"

namespace ui::main_window {

namespace {

const logging::Module remote_log{"ui::main_window"};

sockaddr_storage local_remote() {
  sockaddr_storage storage{};
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(web::PAGE_PORT);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return storage;
}

// Text of blanks alone gives an empty string. In " 7\n" the first and last other characters are
// both at index 1, so the length is 1 - 1 + 1 and "7" remains.
std::string trimmed(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(SPACE) - first + 1));
}

// The addresses as the log shows them: the pairing token stays out of log files.
std::vector<std::string> without_token(std::vector<std::string> addresses) {
  // Without "/#" `find` returns npos and the address stays whole. The list is a copy, so the
  // caller's keeps its tokens.
  for (auto& a : addresses) a = a.substr(0, a.find("/#"));
  return addresses;
}

}  // namespace

std::vector<std::string> remote_addresses() {
  const sockaddr_storage remote = local_remote();
  const auto version = web::fetch(remote, "/version");
  if (!version || trimmed(*version) != fmt::format("{}", proto::protocol_version)) return {};
  if (!web::fetch(remote, "/")) return {};
  const auto token = web::pairing_token();
  if (!token) {
    remote_log.warn(fmt::format("the web remote's pairing token: {}", token.error()));
    return {};
  }
  std::vector<std::string> pages = web::addresses();
  for (auto& page : pages) page += fmt::format("/#k={}", *token);
  return pages;
}

vdom::Task<void> watch_remote(RemoteCells remote_cells) {
  for (;;) {
    // Declared inside the loop, so a probe that throws leaves it empty and clears addresses found
    // earlier.
    std::vector<std::string> found;
    try {
      auto probe = vdom::blocking(remote_addresses);
      found = co_await std::move(probe);
    } catch (...) {
      // A failed probe counts as no remote.
    }
    if (found != remote_cells.lan_addresses.peek()) {
      // Logged before the next line moves `found` away.
      remote_log.info(fmt::format("the iPad page: {}", without_token(found)));
      remote_cells.lan_addresses.set(std::move(found));
    }
    co_await vdom::sleep(REMOTE_PROBE_EVERY);
  }
}

void choose_remote_address(const RemoteCells& remote_cells, std::string address) {
  remote_cells.chosen_address.set(std::move(address));
}

}  // namespace ui::main_window
