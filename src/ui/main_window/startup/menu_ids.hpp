#pragma once
// The identifiers of the desktop menu's items: what the main window's menu handler receives
// when one is chosen.
#include <string_view>

namespace ui::main_window::menu_ids {

inline constexpr std::string_view APP_QUIT = "app_quit";
inline constexpr std::string_view FILE_NEW = "file_new";
inline constexpr std::string_view FILE_OPEN = "file_open";
inline constexpr std::string_view FILE_SAVE = "file_save";
inline constexpr std::string_view FILE_SAVE_AS = "file_save_as";
inline constexpr std::string_view FILE_IMPORT = "file_import";
inline constexpr std::string_view FILE_EXPORT = "file_export";
inline constexpr std::string_view ENGINE_START = "engine_start";
inline constexpr std::string_view ENGINE_RESTART = "engine_restart";
inline constexpr std::string_view ENGINE_STOP = "engine_stop";
inline constexpr std::string_view HELP_OPEN_LOGS = "help_open_logs";
inline constexpr std::string_view HELP_CHECK_UPDATES = "help_check_updates";

}  // namespace ui::main_window::menu_ids
