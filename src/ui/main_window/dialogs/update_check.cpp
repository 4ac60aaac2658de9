#include "src/ui/main_window/dialogs/update_check.hpp"

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "api/client/update/check.hpp"
#include "src/logging/logging.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/update_install.hpp"
#include "vdom/async.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

const logging::Module update_log{"ui::main_window"};

using CheckResult = std::expected<std::optional<api::UpdateInfo>, std::string>;

// Each awaited task is named first: g++ 12 mishandles temporaries in co_await.
vdom::Task<CheckResult> run_check() {
  auto job = [] { return api::client::update::check(api::client::product); };
  auto checking = vdom::blocking(std::move(job));
  co_return co_await std::move(checking);
}

vdom::Task<void> asked_check(DialogCells dialog_cells) {
  auto checking = run_check();
  const CheckResult result = co_await std::move(checking);
  const auto& product = api::client::product;
  if (!result) {
    show_info(dialog_cells, "Update", fmt::format("Update check failed: {}", result.error()));
  } else if (!*result) {
    show_info(dialog_cells, "Up to date",
              fmt::format("{} {} is the latest version.", product.name, product.version_display));
  } else {
    // Asked, so that the task that found the build also installs it when the user says so.
    Dialog offer = dialog::Update{**result};
    auto asking = ask(dialog_cells, std::move(offer));
    if (co_await std::move(asking) != Answer::Primary) co_return;
    auto installing = install_update(dialog_cells, **result);
    co_await std::move(installing);
  }
}

vdom::Task<void> background_check(DialogCells dialog_cells) {
  auto checking = run_check();
  const CheckResult result = co_await std::move(checking);
  if (!result) {
    update_log.info(fmt::format("update check failed: {}", result.error()));
    co_return;
  }
  if (!*result) co_return;
  auto waiting = wait_for_no_dialog(dialog_cells);
  co_await std::move(waiting);
  show_info(dialog_cells, "Update available",
            fmt::format("{} {} is available. Install it from Help › Check for Updates.",
                        api::client::product.name, (*result)->version_display));
}

}  // namespace

void check_for_updates(const DialogCells& dialog_cells) { vdom::spawn(asked_check(dialog_cells)); }

void startup_update_check(const DialogCells& dialog_cells) { vdom::spawn(background_check(dialog_cells)); }

}  // namespace ui::main_window
