/*
 * Filters the shell's loop events for files to open and queues their local paths under a lock. An
 * event is dropped when it is of another type, when the main window has taken over, or when it
 * repeats this launch's command line.
 */
#include "src/ui/main_window/startup/opened_files.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <string>

#include "shell/launch.hpp"

namespace ui::main_window {

std::optional<std::filesystem::path> local_file(std::string_view url) {
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(std::string(url).c_str(), &host, nullptr);
  std::optional<std::filesystem::path> local;
  if (path && (host == nullptr || std::string_view(host) == "localhost")) local = path;
  g_free(path);
  g_free(host);
  return local;
}

bool launch_arguments(const vexa_desktop::FilesOpened& opened) {
  static std::atomic<bool> seen{false};
  if (seen.load()) return false;
  const std::vector<std::string> arguments = vexa_desktop::launch::command_line_files();
  if (arguments.size() != opened.urls.size()) return false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // As GApplication makes the URL of a command-line argument.
    GFile* file = g_file_new_for_commandline_arg(arguments[i].c_str());
    gchar* uri = g_file_get_uri(file);
    const bool same = uri && opened.urls[i] == uri;
    g_free(uri);
    g_object_unref(file);
    if (!same) return false;
  }
  // A mismatch above leaves `seen` unset, so a later event can still match; the exchange lets one
  // caller alone win.
  return !seen.exchange(true);
}

void collect_opened_files(const vexa_desktop::LoopEvent& event) {
  const auto* opened = std::get_if<vexa_desktop::FilesOpened>(&event);
  if (!opened || OPENED_FILES_TAKEN.load() || launch_arguments(*opened)) return;
  std::lock_guard held(OPENED_FILES.lock);
  for (const std::string& url : opened->urls)
    if (auto path = local_file(url)) OPENED_FILES.paths.push_back(std::move(*path));
}

}  // namespace ui::main_window
