#include "src/ui/main_window/dialogs/update_install.hpp"

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "api/client/update/download.hpp"
#include "src/logging/logging.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "vdom/async.hpp"

namespace ui::main_window {

namespace {

const logging::Module update_log{"ui::main_window"};

std::expected<std::filesystem::path, std::string> fetch(const api::UpdateInfo& info, const std::string& key) {
  const auto folder = api::client::update::downloads_folder();
  if (!folder) return std::unexpected(std::string("no home folder to save the update in"));
  return api::client::update::download(api::client::product, info, *folder, key);
}

}  // namespace

vdom::Task<void> install_update(DialogCells dialog_cells, api::UpdateInfo info) {
  show_dialog(dialog_cells, dialog::Busy{fmt::format("Updating to {}…", info.version_display),
                                         "Downloading and checking the update."});
  // Each awaited task is named first: g++ 12 mishandles temporaries in co_await.
  auto job = [info, key = dialog_cells.release_key] { return fetch(info, key); };
  auto fetching = vdom::blocking(std::move(job));
  const auto saved = co_await std::move(fetching);
  if (!saved) {
    update_log.error(fmt::format("update failed: {}", saved.error()));
    show_info(dialog_cells, "Update", fmt::format("Update failed: {}", saved.error()));
    co_return;
  }
  show_info(dialog_cells, "Update downloaded", fmt::format("Saved {}.", saved->string()));
  logging::open_folder(saved->parent_path(), "Downloads folder");
}

}  // namespace ui::main_window
