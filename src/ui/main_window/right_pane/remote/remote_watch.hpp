#pragma once
// Finding the local web remote: asked every 5 s on the loopback interface, its page addresses
// listed only while it answers as this protocol.
#include <chrono>
#include <string>
#include <vector>

#include "src/ui/main_window/core/remote_cells.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

inline constexpr std::chrono::seconds REMOTE_PROBE_EVERY{5};

// Blocking. The page addresses with the pairing token in their fragment
// ("http://<address>:27431/#k=<token>"), when the remote on 127.0.0.1 answers "/version" with
// this protocol's number and serves its page; otherwise none.
std::vector<std::string> remote_addresses();
// For the window's life: the probe's answer into `lan_addresses`, written and logged only when
// it changed.
vdom::Task<void> watch_remote(RemoteCells remote_cells);
// The Remote card's Address drop-down.
void choose_remote_address(const RemoteCells& remote_cells, std::string address);

}  // namespace ui::main_window
