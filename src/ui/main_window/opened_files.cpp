/*
 * Turns the URLs of a files-opened event into local paths and appends them to a list shared under
 * a lock, until the taken flag ends collecting.
 */
#include "src/ui/main_window/opened_files.hpp"

#include <glib.h>

#include <string>

namespace ui::main_window {

std::optional<std::filesystem::path> local_file(std::string_view url) {
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(std::string(url).c_str(), &host, nullptr);
  std::optional<std::filesystem::path> local;
  // A failed conversion leaves `path` null; a host other than "localhost" names another machine,
  // so both give no path.
  if (path && (host == nullptr || std::string_view(host) == "localhost")) local = path;
  g_free(path);
  g_free(host);
  return local;
}

void collect_opened_files(const vexa_desktop::LoopEvent& event) {
  const auto* opened = std::get_if<vexa_desktop::FilesOpened>(&event);
  if (!opened || OPENED_FILES_TAKEN.load()) return;
  std::lock_guard held(OPENED_FILES.lock);
  for (const std::string& url : opened->urls)
    if (auto path = local_file(url)) OPENED_FILES.paths.push_back(std::move(*path));
}

}  // namespace ui::main_window
