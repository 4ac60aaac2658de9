/*
 * Changes the login entry on request and keeps the status cell in step with it. Both tasks end in
 * show_status, which compares before it writes, so an unchanged status sets nothing.
 */
#include "src/ui/main_window/right_pane/config/start_at_login.hpp"

#include <fmt/format.h>

#include "src/logging/logging.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "vdom/async.hpp"
#include "vdom/executor.hpp"

namespace ui::main_window {

namespace {

namespace login_item = ui::link::login_item;

const logging::Module login_log{"ui::main_window"};

void show_status(const RemoteCells& remote_cells, login_item::Status status) {
  if (remote_cells.login_status.peek() != status) remote_cells.login_status.set(status);
}

}  // namespace

vdom::Task<void> set_start_at_login(DialogCells dialog_cells, RemoteCells remote_cells, bool on) {
  // The entry is written atomically, with a sync: off the window's thread.
  auto change = vdom::blocking([on] { return login_item::set(on); });
  const auto changed = co_await std::move(change);
  if (!changed) {
    login_log.warn(fmt::format("login item: {}", changed.error()));
    show_info(dialog_cells, "Start at Login didn't change", changed.error());
  }
  // Asked again after success and failure alike, so the cell shows the real entry and not the
  // requested one.
  show_status(remote_cells, login_item::status());
}

vdom::Task<void> poll_login_item(RemoteCells remote_cells) {
  // When the status starts as Unavailable the watch ends at once; otherwise the loop has no exit
  // of its own.
  if (remote_cells.login_status.peek() == login_item::Status::Unavailable) co_return;
  for (;;) {
    co_await vdom::sleep(LOGIN_STATUS_POLL);
    show_status(remote_cells, login_item::status());
  }
}

}  // namespace ui::main_window
