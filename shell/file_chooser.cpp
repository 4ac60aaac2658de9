/*
 * Shows GTK's file panel and the replace question without blocking the caller. Each function puts
 * the callback on the heap, connects it to the dialog's response signal and returns; the response
 * handler takes the callback back, calls it and releases it. A successful choice also updates
 * last_folder, from which start_folder() picks where the next panel opens. All of this belongs on
 * the main thread.
 */
#include "shell/file_chooser.hpp"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include "api/client/product.hpp"
#include "shell/log.hpp"
#include "src/logging/guard.hpp"

namespace vexa_desktop::file_chooser {

namespace {

// One or several makes no difference to the action; show() sets multiple selection separately.
GtkFileChooserAction action_of(Pick pick) {
  switch (pick) {
    case Pick::folder:
    case Pick::folders:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case Pick::save:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case Pick::file:
    case Pick::files:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Prefers the active window, then the first visible top-level one, and gives null when there is
// none. Popup windows are passed over by their type.
GtkWindow* active_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        !gtk_widget_get_visible(GTK_WIDGET(window))) {
      continue;
    }
    if (gtk_window_is_active(window)) {
      chosen = window;
      break;
    }
    if (!chosen) chosen = window;
  }
  // Frees only the list; the windows in it belong to GTK.
  g_list_free(windows);
  return chosen;
}

// The folder of the latest choice in any panel, for the process's life. Panels show on the
// main thread only.
std::optional<std::filesystem::path> last_folder;

struct Pending {
  GtkFileChooserNative* native;
  std::function<void(std::vector<std::filesystem::path>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership first, so the callback is released on every way out.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::vector<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) chosen.emplace_back(static_cast<char*>(n->data));
    g_slist_free_full(names, g_free);
  }
  // A cancelled panel leaves the folder as it was. Choosing the folder "/a/b" remembers "/a". This
  // is set before the callback runs, so a panel opened from there already starts in the new
  // folder.
  if (!chosen.empty()) last_folder = chosen.front().parent_path();
  logging::guarded(logs::webview, "file panel answer", [&] { pending->done(std::move(chosen)); });
  // Gives up the reference that show() got when it created the panel.
  g_object_unref(pending->native);
}

}  // namespace

std::optional<std::filesystem::path> start_folder(const std::optional<std::filesystem::path>& last) {
  std::error_code error;
  // The error_code form does not throw; a folder that is gone or cannot be examined falls back to
  // the home folder.
  if (last && std::filesystem::is_directory(*last, error)) return last;
  return api::client::home_folder();
}

// Letters become a two-case set and pattern characters a set of one, so they match literally:
// "mp3" gives "*.[mM][pP]3" and "a*" gives "*.[aA][*]".
std::string pattern_of(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void show(const Panel& panel, std::function<void(std::vector<std::filesystem::path>)> done) {
  GtkWindow* parent = panel.parent ? panel.parent : active_window();
  const bool saving = panel.pick == Pick::save;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(panel.title.empty() ? nullptr : panel.title.c_str(), parent,
                                  action_of(panel.pick), saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, panel.pick == Pick::files || panel.pick == Pick::folders);
  if (const auto folder = start_folder(last_folder))
    gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!panel.file_name.empty()) gtk_file_chooser_set_current_name(chooser, panel.file_name.c_str());
  }
  // GTK's "*.*" would hide every name without a dot, and a filter of no pattern every file.
  const bool every_file = panel.extensions.empty() || std::ranges::count(panel.extensions, "*") > 0;
  // Folder panels never get a filter, even when extensions are given.
  if (!every_file && panel.pick != Pick::folder && panel.pick != Pick::folders) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, panel.filter_name.c_str());
    for (const std::string& extension : panel.extensions)
      gtk_file_filter_add_pattern(filter, pattern_of(extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  // From here the pending record and the panel's reference belong to on_response(), which releases
  // both.
  auto* pending = new Pending{native, std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void confirm_replace(const std::filesystem::path& file, std::function<void(bool)> done) {
  // File names may hold bytes that are not UTF-8, which GTK's labels require; this gives a
  // displayable form. The dialog formats its own copy, so the name can be freed right after.
  gchar* name = g_filename_display_basename(file.c_str());
  GtkWidget* dialog = gtk_message_dialog_new(
      active_window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named \u201c%s\u201d already exists. Do you want to replace it?", name);
  g_free(name);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                         nullptr);
  // Pressing Enter at once therefore keeps the existing file.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* pending = new std::function<void(bool)>(std::move(done));
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
        // The question is taken down before the callback runs; the callback lives on the heap
        // apart from the dialog and is unaffected.
        gtk_widget_destroy(GTK_WIDGET(self));
        logging::guarded(logs::webview, "replace question answer",
                         [&] { (*answer)(response == GTK_RESPONSE_ACCEPT); });
      }),
      pending);
  gtk_widget_show(dialog);
}

}  // namespace vexa_desktop::file_chooser
