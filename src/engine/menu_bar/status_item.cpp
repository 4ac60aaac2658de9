#include "src/engine/menu_bar/status_item.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <string>
#include <utility>

#include <fmt/format.h>

#include "src/logging/logging.hpp"
#include "src/logging/quoted.hpp"
#include "src/role/role.hpp"

namespace engine::menu_bar {

namespace {

const logging::Module log{"engine::menu_bar"};

// What answers an indicator on the session bus: the panel's StatusNotifierItem host.
constexpr const char* STATUS_ITEM_HOST = "org.kde.StatusNotifierWatcher";

// Without a host the indicator shows nothing and says nothing, so the agent says it, once: the
// indicator goes on waiting for a host, and one that comes later still shows the item.
void on_no_host(GDBusConnection*, const gchar*, gpointer) {
  static bool said = false;
  if (std::exchange(said, true)) return;
  log.warn(fmt::format("menu bar: no status-item host answered on the session bus ({})", STATUS_ITEM_HOST));
}

}  // namespace

std::optional<std::filesystem::path> write_status_icon() {
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / "org.korvane.korvane-engine";
  const std::filesystem::path file = folder / (std::string(STATUS_ICON_NAME) + ".png");
  GError* error = nullptr;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 ||
      !g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(STATUS_ICON_PNG.data()),
                           static_cast<gssize>(STATUS_ICON_PNG.size()), &error)) {
    log.warn(fmt::format("menu bar: the icon could not be written to {}: {}", logging::quoted(file.native()),
                         error ? error->message : "no folder"));
    if (error) g_error_free(error);
    return std::nullopt;
  }
  return folder;
}

void show_status_item(GtkMenu* menu) {
  // The indicator finds the panel over the session bus; with the bus already connected it
  // starts from that connection (held for the process's life) instead of racing its own.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    log.warn(fmt::format("menu bar: no session bus: {}", error->message));
    g_error_free(error);
  } else {
    // Watched for the process's life, like the indicator.
    g_bus_watch_name_on_connection(bus, STATUS_ITEM_HOST, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, on_no_host,
                                   nullptr, nullptr);
  }
  const auto folder = write_status_icon();
  AppIndicator* indicator =
      folder
          ? app_indicator_new_with_path(STATUS_ICON_NAME, STATUS_ICON_NAME,
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str())
          : app_indicator_new(STATUS_ICON_NAME, STATUS_ICON_NAME, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator, std::string(role::AGENT_NAME).c_str());
  app_indicator_set_menu(indicator, menu);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The indicator lives as long as the process: its panel entry goes with the process.
}

}  // namespace engine::menu_bar
