// The main window in a real shell under Xvfb, and what its tests do with the page: read it,
// wait for it, click and press keys, take a screenshot.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/screen_pixels.hpp"

namespace shell_test {

using namespace std::chrono_literals;

// Finds a menu item by its label anywhere below `widget`.
inline GtkMenuItem* menu_item(GtkWidget* widget, std::string_view label) {
  if (GTK_IS_MENU_ITEM(widget)) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (text != nullptr && std::string_view(text) == label) return GTK_MENU_ITEM(widget);
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) return menu_item(sub, label);
    return nullptr;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkMenuItem* found = nullptr;
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next)
    found = menu_item(GTK_WIDGET(c->data), label);
  g_list_free(children);
  return found;
}

// What keeps the page from standing still, after two animation frames (by then the page has
// painted what it showed before them): a hover hint shown or still fading, or (with
// `motionless`) a transition or finite animation running; "" when nothing.
inline std::string unsettled_script(bool motionless) {
  std::string body = "const frame = () => new Promise(r => requestAnimationFrame(r)); await frame(); await frame();"
                     " const tip = document.querySelector('.tooltip');"
                     " if (tip && (!tip.hasAttribute('aria-hidden') || getComputedStyle(tip).opacity !== '0'))"
                     " return 'the hint ' + tip.innerText.trim();";
  if (motionless)
    body += " const moving = document.getAnimations().filter(a => a.playState === 'running' && a.effect &&"
            " a.effect.getComputedTiming().endTime !== Infinity);"
            " if (moving.length) return 'a transition on ' + moving.map(a => a.effect.target &&"
            " a.effect.target.className).join(', ');";
  return body + " return '';";
}

// A fixed pause, for a check that nothing happens meanwhile; what should happen is waited for.
inline void pause(std::chrono::milliseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  run_until([&] { return std::chrono::steady_clock::now() >= until; }, 30s);
}

// Whether within `limit` no hover hint shows in `view` and, when `motionless`, no transition
// runs, and the page has painted its last change; a failure names what kept it from that.
inline testing::AssertionResult settled(WebKitWebView* view, bool motionless = true,
                                        std::chrono::seconds limit = 60s) {
  std::string left;
  const std::string script = unsettled_script(motionless);
  if (run_until([&] { return (left = page_awaited(view, script).value_or("no answer")).empty(); }, limit))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the page never settled: " << left;
}

// Writes the page to `png` once it has settled and stands still: snapshots are taken until two
// in a row are the same, so that a change still on its way from the window's side is in it.
inline void snapshot(WebKitWebView* view, const std::filesystem::path& png, std::chrono::seconds limit = 60s) {
  const std::filesystem::path again = png.string() + ".again.png";
  const auto until = std::chrono::steady_clock::now() + limit;
  EXPECT_TRUE(settled(view, true, limit));
  ASSERT_TRUE(write_snapshot(view, png)) << png;
  for (;;) {
    EXPECT_TRUE(settled(view, true, limit));
    ASSERT_TRUE(write_snapshot(view, again)) << again;
    if (pixels_changed(png, again, WHOLE_PAGE) == 0) break;
    std::filesystem::rename(again, png);
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << png << " still changes after " << limit.count() << " s";
      return;
    }
  }
  std::filesystem::remove(again);
}

class WindowPage : public testing::Test {
 protected:
  void SetUp() override {
    environment.emplace();
    auto failure = environment->start_gtk();
    ASSERT_FALSE(failure) << *failure;
  }
  // The window goes before the engine it talks to.
  void TearDown() override { shell.reset(); }

  GtkWindow* window() { return shell->window().window(); }
  WebKitWebView* view() { return shell->window().web_view(); }
  // Virtual so a fixture can put its own page helpers in front of every script.
  virtual std::string text(const std::string& script) { return page_text(view(), script).value_or("<no answer>"); }
  // A page change waits up to a minute: a window under a sanitizer on a busy machine takes tens
  // of seconds for a whole flow, and a passing check does not wait at all.
  bool shows(const std::string& script, const std::string& expected, std::chrono::seconds limit = 60s) {
    return run_until([&] { return text(script) == expected; }, limit);
  }
  double number(const std::string& script) { return std::stod(text(script)); }
  // The box of the element `element` finds, out to whole pixels.
  Rect rect_of(const std::string& element) {
    const std::string r = "(() => { const r = (" + element + ").getBoundingClientRect(); return ";
    return {static_cast<int>(number(r + "Math.floor(r.left); })()")),
            static_cast<int>(number(r + "Math.floor(r.top); })()")),
            static_cast<int>(number(r + "Math.ceil(r.width); })()")),
            static_cast<int>(number(r + "Math.ceil(r.height); })()"))};
  }
  void key(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) { press_key(window(), keyval, modifiers); }
  // Clicks the middle of the element `element_script` finds, scrolled into its pane's view
  // once it stands there.
  void click(const std::string& element_script) {
    text("(" + element_script + ").scrollIntoView({block: 'center'})");
    stands_still(element_script);
    const std::string r = "(() => { const r = (" + element_script + ").getBoundingClientRect(); return ";
    click_at(view(), number(r + "r.left + r.width / 2; })()"), number(r + "r.top + r.height / 2; })()"));
  }
  // Opens the drop-down whose button `button_script` finds and clicks its option with this text.
  void choose(const std::string& button_script, const std::string& option) {
    click(button_script);
    const std::string link =
        "Array.from(document.querySelectorAll('.dropdown-link')).find(l => l.textContent.trim() === '" + option +
        "')";
    ASSERT_TRUE(shows("String(!!(" + link + "))", "true"))
        << option << " not among "
        << text("Array.from(document.querySelectorAll('.dropdown-link'), l => l.textContent.trim()).join('|')");
    click(link);
  }
  // Whether the element `element_script` finds keeps its place over two animation frames within
  // `limit` (a scroll or a layout has come to rest). Asked through text(), so the script may use
  // the fixture's page helpers: the page notes the answer, which the test then reads.
  bool stands_still(const std::string& element_script, std::chrono::seconds limit = 30s) {
    const std::string rect = "JSON.stringify((" + element_script + ").getBoundingClientRect())";
    const std::string ask = "(() => { const first = " + rect +
                            "; window._standsStill = undefined; requestAnimationFrame(() => requestAnimationFrame("
                            "() => { window._standsStill = String(first === " + rect + "); })); return 'asked'; })()";
    bool asked = false;
    return run_until(
        [&] {
          if (!asked) {
            asked = text(ask) == "asked";
            return false;
          }
          const std::string answer = text("String(window._standsStill)");
          if (answer == "undefined") return false;
          asked = false;
          return answer == "true";
        },
        limit);
  }
  // Writes the window into the build folder's screenshot folder once no hint shows and its last
  // change is painted (a live run goes on moving).
  void screenshot(const std::string& name) {
    std::filesystem::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(settled(view(), false)) << name;
    EXPECT_TRUE(write_snapshot(view(), std::filesystem::path(SCREENSHOT_DIR) / (name + ".png"))) << name;
  }

  // GTK's own file chooser once it shows (without a portal GtkFileChooserNative opens one in-process).
  static GtkFileChooserDialog* open_chooser(std::chrono::seconds limit = 30s) {
    GtkFileChooserDialog* found = nullptr;
    run_until(
        [&] {
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
              found = GTK_FILE_CHOOSER_DIALOG(w->data);
          g_list_free(windows);
          return found != nullptr;
        },
        limit);
    return found;
  }
  // Selects `file` in the chooser, as a click on it would, and accepts it.
  static void choose_file(GtkFileChooser* chooser, const std::filesystem::path& file) {
    gtk_file_chooser_select_filename(chooser, file.c_str());
    run_until(
        [&] {
          gchar* chosen = gtk_file_chooser_get_filename(chooser);
          const bool selected = chosen && file == chosen;
          g_free(chosen);
          return selected;
        },
        30s);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  }

  std::optional<WindowTestEnvironment> environment;
  std::unique_ptr<OpenShell> shell;
};

}  // namespace shell_test
