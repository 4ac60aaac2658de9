/*
 * Turns the callback-based file panels into tasks that can be awaited. Each panel answers through
 * a one-shot channel, and the waiting task resumes with the answer. Saving goes through pause,
 * panel, extension, a possible second question and the write, in that order; a cancelled step ends
 * it with an empty optional, before anything is written.
 */
#include "src/ui/files/panels.hpp"

#include <glib.h>

#include <chrono>
#include <memory>
#include <utility>

#include "api/client/write_atomic.hpp"
#include "shell/file_chooser.hpp"
#include "shell/mime.hpp"
#include "vdom/async.hpp"
#include "vdom/channel.hpp"
#include "vdom/executor.hpp"

namespace ui::files {

namespace {

namespace fs = std::filesystem;
using vexa_desktop::file_chooser::Panel;
using vexa_desktop::file_chooser::Pick;

constexpr std::chrono::milliseconds pause_before_panel{150};

// The callback shares ownership of the sender, so the sender lives as long as the callback is
// held.
vdom::Task<std::vector<fs::path>> chosen_paths(Panel panel) {
  auto [sender, receiver] = vdom::oneshot<std::vector<fs::path>>();
  auto shared = std::make_shared<decltype(sender)>(std::move(sender));
  vexa_desktop::file_chooser::show(panel,
                                   [shared](std::vector<fs::path> paths) { shared->send(std::move(paths)); });
  auto paths = co_await vdom::recv(receiver);
  // No value from the channel becomes an empty list, which save and open treat as cancelled.
  co_return paths.value_or(std::vector<fs::path>{});
}

vdom::Task<bool> replace_allowed(fs::path file) {
  auto [sender, receiver] = vdom::oneshot<bool>();
  auto shared = std::make_shared<decltype(sender)>(std::move(sender));
  vexa_desktop::file_chooser::confirm_replace(file, [shared](bool replace) { shared->send(replace); });
  auto replace = co_await vdom::recv(receiver);
  // No answer counts as a refusal, so the existing file stays.
  co_return replace.value_or(false);
}

std::string display_text(const fs::path& path) {
  const std::string bytes = path.string();
  // GLib returns a newly allocated string, which is copied into text before it is freed.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text = valid;
  g_free(valid);
  return text;
}

}  // namespace

vdom::Task<void> dialog_pause() { co_await vdom::sleep(pause_before_panel); }

vdom::Task<Saved> save(std::string title, std::string file_name, std::string filter_name,
                       std::vector<std::string> extensions, std::string bytes) {
  co_await dialog_pause();
  // Named, never a temporary inside a co_await: g++ 12 destroys such a temporary twice.
  Panel panel{.pick = Pick::save,
              .title = std::move(title),
              .file_name = std::move(file_name),
              .filter_name = std::move(filter_name),
              .extensions = extensions,
              .parent = nullptr};
  // The panel got a copy of extensions, not the moved list, because the check below still reads
  // it.
  auto paths = co_await chosen_paths(std::move(panel));
  if (paths.empty()) co_return std::optional<std::string>();
  fs::path target = paths.front();
  // The panel asked before replacing the name as typed; a name that gets the filter's
  // extension may meet another file, and that one is not replaced without asking.
  if (!extensions.empty() && extensions.front() != "*" && !vexa_desktop::extension_of(target)) {
    // With "csv" first in the list, "export" becomes "export.csv"; a name that has an extension
    // stays as typed.
    target += "." + extensions.front();
    std::error_code error;
    // With an error code, exists returns false on failure instead of throwing out of the task.
    if (fs::exists(target, error)) {
      auto asking = replace_allowed(target);
      if (!co_await std::move(asking)) co_return std::optional<std::string>();
    }
  }
  // The closure owns the bytes and its own copy of target; the original target is still needed for
  // the result text.
  auto write = [target, bytes = std::move(bytes)] {
    return api::client::write_atomic(target, std::string_view(bytes));
  };
  auto writing = vdom::blocking(std::move(write));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(written.error().message());
  co_return std::optional<std::string>(display_text(target));
}

vdom::Task<std::optional<fs::path>> open(std::string title, std::string filter_name,
                                         std::vector<std::string> extensions) {
  Panel panel{.pick = Pick::file,
              .title = std::move(title),
              .file_name = "",
              .filter_name = std::move(filter_name),
              .extensions = std::move(extensions),
              .parent = nullptr};
  auto paths = co_await chosen_paths(std::move(panel));
  if (paths.empty()) co_return std::nullopt;
  // Only the first path is used, even if the panel hands over more.
  co_return paths.front();
}

}  // namespace ui::files
