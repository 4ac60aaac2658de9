#pragma once
// The system's file panels (GTK's native file chooser), shown without a nested main loop:
// the answer comes to a callback on the main thread once the user has closed the panel.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/toolkit_types.hpp"

namespace vexa_desktop::file_chooser {

enum class Pick { file, files, folder, folders, save };

struct Panel {
  Pick pick = Pick::file;
  std::string title;
  std::string file_name;                // proposed, when saving
  std::string filter_name;              // the one filter's name
  std::vector<std::string> extensions;  // none, or a "*": no filter, every file shows
  GtkWindow* parent = nullptr;          // none: the active window of the application
};

// The GTK pattern of an extension, matching any case ("kvproject" -> "*.[kK][vV]...").
std::string pattern_of(std::string_view extension);

// The folder a panel opens in: `last` (the folder of the latest choice in any panel) while it
// is still a folder, else the home folder; none when neither is known. GTK would otherwise
// open in the working directory.
std::optional<std::filesystem::path> start_folder(const std::optional<std::filesystem::path>& last);

// Shows the panel in start_folder() of the latest choice; `done` gets the chosen paths, or none
// when the user cancelled.
void show(const Panel& panel, std::function<void(std::vector<std::filesystem::path>)> done);

// Asks whether an existing file may be replaced (GTK asks only for the name as typed);
// `done` gets the answer, false when the question was closed.
void confirm_replace(const std::filesystem::path& file, std::function<void(bool)> done);

}  // namespace vexa_desktop::file_chooser
