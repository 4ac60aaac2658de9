// The window's files in a real WebKitGTK page under Xvfb: the window's page head, with its
// font, the shared sheets and its own sheet, loads from the scheme and applies, page fetches that try to
// leave the asset folder are not found, and a file input answered in GTK's own file chooser hands its
// component the data of every file chosen.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shared-ui/src/app_styles.hpp"
#include "shell/asset_route.hpp"
#include "shell/event_data.hpp"
#include "src/ui/main_window/startup/page_head.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

// The smallest page that can show it was rendered. The tests wait for a paragraph's text before
// they look at anything else.
vdom::Node styled_page() { return vdom::el("p", {vdom::attr("id", "count")}, {vdom::text("styled")}); }

// What the page's synchronous GET of a path of the scheme answers: status and headers.
std::string fetched(WebKitWebView* view, const std::string& path) {
  // The request is synchronous (the false in open), so one evaluation can return its result.
  // Doubled braces are fmt's way to write a single one, and {:?} quotes and escapes the path so
  // that it forms a JavaScript string. An absent header reads as null and is joined as the word
  // "null".
  return page_text(view, fmt::format("(() => {{ const x = new XMLHttpRequest();"
                                     " x.open('GET', 'vexa://index.html' + {:?}, false); x.send();"
                                     " return x.status + ' ' + x.getResponseHeader('Content-Type') + ' ' +"
                                     " x.getResponseHeader('X-Content-Type-Options'); }})()",
                                     path))
      .value_or("(no answer)");
}

// Starts GTK and installs the event data converter for each test. Both environment variables must
// be set before GTK and GIO first look them up: one keeps the file chooser in this process, where
// the test can find its widgets, the other keeps settings off the disk.
class FilesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    auto failure = environment.start_gtk();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // display.
    ASSERT_FALSE(failure) << *failure;
    // As the shell's launch installs it: listeners read the files of form data through it.
    vdom::set_event_data_converter(std::make_shared<vexa_desktop::events::SerializedHtmlEventConverter>());
  }
  // The converter is set through a free function and not held by the fixture, so it is cleared
  // here to keep it from reaching later tests.
  void TearDown() override { vdom::set_event_data_converter(nullptr); }
  WindowTestEnvironment environment;
};

TEST_F(FilesWindow, TheHeadsFontAndSheetsLoadAndNothingOutsideTheAssetFolderIsServed) {
  vexa_desktop::config::Config config;
  config.window.inner_size = {480, 320};
  config.custom_head = ui::main_window::page_head();  // the window's own head
  auto shell = open_shell(config, vdom::component(styled_page));
  ASSERT_TRUE(shell);
  WebKitWebView* view = shell->window().web_view();
  ASSERT_TRUE(page_shows(view, "styled", 120s)) << "the page never rendered";

  EXPECT_TRUE(run_until(
      [&] {
        // A link's sheet property is null until its style sheet has loaded, so the script is
        // polled until it gives the count and "true" together: 22 + 1 = 23.
        return page_text(view,
                         "(() => { const l = document.querySelectorAll('link[rel=stylesheet]');"
                         " return l.length + ' ' + Array.from(l).every((s) => s.sheet); })()") == "23 true";
      },
      60s))
      << "not every sheet (22 shared and the window's own) loaded";
  // load() returns a promise, so the script stores the number of faces in a window property for
  // the next line to poll. Until then that line reads "undefined". The closing '' gives the script
  // a plain string as its value.
  page_text(view, "document.fonts.load('16px Inter').then((f) => { window.interFaces = f.length; }); ''");
  EXPECT_TRUE(run_until([&] { return page_text(view, "String(window.interFaces)") == "1"; }, 60s))
      << "the Inter face never loaded";
  EXPECT_EQ(page_text(view, "getComputedStyle(document.body).fontFamily.split(',')[0]"), "Inter");
  // Switching the class must change a custom property, which shows that the sheets' rules apply
  // and are not merely loaded.
  page_text(view, "document.body.className = 'dark'; ''");
  EXPECT_EQ(page_text(view, "getComputedStyle(document.body).getPropertyValue('--background').trim()"),
            "#16181d");

  // A link inside the asset folder that leads out of it, and a file of the user's home.
  const fs::path secret = environment.base().temp() / "secret.txt";
  std::ofstream(secret) << "private";
  // The link is made in the real asset folder. The process id in its name keeps runs at the same
  // time apart, and it has to be removed again below.
  const fs::path leak = vexa_desktop::protocol::asset_folder() / fmt::format("leak-{}.txt", ::getpid());
  fs::create_symlink(secret, leak);
  const std::string sheet = shared_ui::app_styles::ALL_CSS[0].url();
  // First a path that must work, fetched the same way, so that the 404s below cannot come from a
  // broken request. A query after the path does not change the answer.
  EXPECT_EQ(fetched(view, sheet), "200 text/css; charset=utf-8 nosniff");
  EXPECT_EQ(fetched(view, sheet + "?reload=1"), "200 text/css; charset=utf-8 nosniff");
  // The ways out: dots plain and escaped, absolute paths, the link made above, and last a folder,
  // which is no file to serve. EXPECT in the loop lets the test go on to remove the link.
  for (const std::string& path :
       {std::string("/assets/../../etc/passwd"), std::string("/%2e%2e/etc/hostname"),
        std::string("/etc/hostname"), secret.string(), "/assets/" + leak.filename().string(),
        std::string("/assets/")}) {
    EXPECT_EQ(fetched(view, path), "404 null nosniff") << path;
  }
  fs::remove(leak);

  // A file dialog request the page did not make right is answered, and logged, not left open.
  EXPECT_EQ(fetched(view, "//__file_dialog"), "400 null null");
  const std::vector<test_support::LogEvent> logged = environment.errors();
  // Exactly one entry, from the request without its header: the six paths refused above logged no
  // error.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Failed to handle file dialog request: Failed to get x-vexa-data header");
}

// What the input's "change" listener received: each file's name and content.
std::map<std::string, std::string> received;
// At file scope, like received, because the component is a plain function that captures nothing
// from the test. The test reads both once the page shows the new count.
int changes = 0;

// A file input and a counter. The listener reads the chosen files into received and then raises
// the signal, which renders "Changes: 1", the text the test waits for.
vdom::Node file_form() {
  auto count = vdom::use_signal(0);
  return vdom::el(
      "form", {},
      {vdom::el("input", {vdom::attr("type", "file"), vdom::attr("id", "takes"), vdom::attr("name", "takes"),
                          vdom::attr("multiple", "true"), vdom::attr("accept", ".wav, .txt"),
                          vdom::attr("style", "width: 300px; height: 60px"),
                          vdom::on("change",
                                   [count](vdom::Event& event) {
                                     using vexa_desktop::events::DesktopFormData;
                                     auto form =
                                         vdom::event_data<DesktopFormData>(event, vdom::EventKind::form);
                                     // Without form data the page stays at "Changes: 0", so the
                                     // test's wait fails.
                                     if (!form) return;
                                     ++changes;
                                     // Each read is capped at 1048576 bytes. A failed read stores
                                     // a marker text, so it shows up in the comparison with the
                                     // file's name.
                                     for (const auto& file : form->files())
                                       received[file->name()] =
                                           file->read_bytes(1 << 20).value_or("(unreadable)");
                                     // Raised last: by the time the page shows the new number,
                                     // received and changes are filled.
                                     count.set(count.peek() + 1);
                                   })}),
       vdom::el("p", {vdom::attr("id", "count")}, {vdom::text(fmt::format("Changes: {}", count()))})});
}

// The visible file chooser among the process's top-level windows, or null while there is none. The
// list is the caller's to free, the windows in it are not, so the returned pointer is borrowed.
GtkFileChooserDialog* open_chooser() {
  GtkFileChooserDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_FILE_CHOOSER_DIALOG(w->data);
  g_list_free(windows);
  return found;
}

TEST_F(FilesWindow, AFileInputAnsweredWithTwoFilesDeliversBothFilesData) {
  const fs::path folder = environment.base().temp() / "takes";
  fs::create_directories(folder);
  // The upper-case extension must pass the ".wav" entry, while the ".csv" file matches no entry
  // and must stay hidden.
  std::ofstream(folder / "left.WAV") << "RIFF left";
  std::ofstream(folder / "notes.txt") << "room notes";
  std::ofstream(folder / "other.csv") << "not offered";

  vexa_desktop::config::Config config;
  config.window.inner_size = {480, 320};
  auto shell = open_shell(config, vdom::component(file_form));
  ASSERT_TRUE(shell);
  WebKitWebView* view = shell->window().web_view();
  ASSERT_TRUE(page_shows(view, "Changes: 0", 120s)) << "the page never rendered";

  // The page itself works out the middle of the input, so the click does not depend on the layout.
  // It has to be a click as a user makes it, since a page may not open a file chooser by script
  // alone.
  auto centre = page_text(view,
                          "(() => { const r = document.getElementById('takes').getBoundingClientRect();"
                          " return (r.left + r.width / 2) + ' ' + (r.top + r.height / 2); })()");
  ASSERT_TRUE(centre);
  double x = 0, y = 0;
  ASSERT_EQ(std::sscanf(centre->c_str(), "%lf %lf", &x, &y), 2) << *centre;
  click_at(view, x, y);

  GtkFileChooserDialog* dialog = nullptr;
  // The predicate stores the pointer it tests, so the dialog used below is the one that was found.
  ASSERT_TRUE(run_until([&] { return (dialog = open_chooser()) != nullptr; }, 60s)) << "no open panel";
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "*.wav, *.txt");

  // Everything the panel shows in the folder, once it has listed it: the filter shows the
  // upper-case ".WAV" and hides the ".csv".
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The folder changes asynchronously. GTK hands out a copy of the path that must be freed, and
  // null while it has no current folder.
  ASSERT_TRUE(run_until(
      [&] {
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        bool there = current && folder == current;
        g_free(current);
        return there;
      },
      60s));
  std::vector<std::string> shown;
  // select_all marks only what has been listed so far, so it is repeated until two names are
  // there. A hidden file that got through would make three, end the wait too, and fail the
  // comparison below. The result is not checked here because that comparison also covers a timeout
  // and prints what was shown.
  run_until(
      [&] {
        gtk_file_chooser_select_all(chooser);
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        shown.clear();
        for (GSList* c = chosen; c; c = c->next) shown.emplace_back(static_cast<char*>(c->data));
        // Frees both the list's nodes and the file names in them. shown holds its own copies.
        g_slist_free_full(chosen, g_free);
        std::ranges::sort(shown);
        return shown.size() >= 2;
      },
      60s);
  ASSERT_EQ(shown, (std::vector<std::string>{folder / "left.WAV", folder / "notes.txt"}));
  // Answers the dialog as its accept button would, without finding and clicking that button.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  ASSERT_TRUE(page_shows(view, "Changes: 1", 60s))
      << "the input's change never came back; the page shows "
      << page_text(view, "document.getElementById('count').textContent").value_or("(nothing)");
  // Both files arrive in one change event, not in one each.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(received,
            (std::map<std::string, std::string>{{"left.WAV", "RIFF left"}, {"notes.txt", "room notes"}}));
  // The page's own input must hold the two files as well, not just the component's data.
  EXPECT_EQ(page_text(view, "String(document.getElementById('takes').files.length)"), "2");
  EXPECT_TRUE(environment.errors().empty());
}

}  // namespace
