// The X-level helpers against a real GTK window of this process on a private display, its main
// loop turning while another thread plays the user and the window manager.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/display.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/x_window.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* TITLE = "x-level test";

struct Seen {
  int returns = 0;
  int clicks = 0;
  double click_x = 0;
  double click_y = 0;
  int close_requests = 0;
};

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer seen) {
  if (event->keyval == GDK_KEY_Return) ++static_cast<Seen*>(seen)->returns;
  return FALSE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer seen) {
  auto* s = static_cast<Seen*>(seen);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  ++s->clicks;
  s->click_x = event->x;
  s->click_y = event->y;
  return TRUE;  // handled: not offered again
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer seen) {
  ++static_cast<Seen*>(seen)->close_requests;
  gtk_widget_hide(window);
  return TRUE;  // hidden, not destroyed: the test still holds it
}

// Turns the main loop until `job` on another thread has answered.
template <class T>
T answered(std::future<T> job) {
  while (job.wait_for(0ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  return job.get();
}

// Turns the main loop until `count` is no longer 0, for at most 10 s.
int counted(const int& count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (count == 0 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return count;
}

// A server that ends before it reports its display (as Xvfb does when its keymap compile fails
// beside others starting at once) is started again; one that never starts is given up.
TEST(VirtualDisplay, AServerEndingBeforeItsDisplayIsStartedAgain) {
  const struct {
    const char* what;
    int failing_starts;
    bool starts;
    int tried;
  } cases[] = {{"two failed starts, then Xvfb", 2, true, 3}, {"never", 99, false, 5}};
  const std::string path = std::getenv("PATH");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::TempFolder dir("korvane-xvfb");
    const auto script = dir.path / "Xvfb";
    // Counts its starts; fails the first ones, then runs the real server found after it.
    std::ofstream(script) << "#!/bin/sh\nn=$(cat \"$0.count\" 2>/dev/null || echo 0)\n"
                          << "echo $((n + 1)) > \"$0.count\"\n"
                          << "[ \"$n\" -lt " << c.failing_starts << " ] && exit 1\n"
                          << "PATH=\"${PATH#*:}\" exec Xvfb \"$@\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("PATH", (dir.path.string() + ":" + path).c_str(), 1);
    {
      const test_support::VirtualDisplay display;
      EXPECT_EQ(display.ok(), c.starts) << display.error();
    }
    ::setenv("PATH", path.c_str(), 1);
    int tried = 0;
    std::ifstream(dir.path / "Xvfb.count") >> tried;
    EXPECT_EQ(tried, c.tried);
  }
}

TEST(XWindow, FindsAWindowByTitlePressesKeysAndClicksInItAndAsksItToClose) {
  test_support::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Seen seen;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), TITLE);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), &seen);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_button), &seen);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &seen);

  EXPECT_FALSE(test_support::window_shown(TITLE, 200ms)) << "not mapped yet";
  gtk_widget_show(window);
  EXPECT_TRUE(answered(std::async(std::launch::async, [] { return test_support::window_shown(TITLE, 10s); })));
  EXPECT_FALSE(test_support::window_shown("another title", 100ms));

  EXPECT_TRUE(answered(std::async(std::launch::async, [] {
    return test_support::press_key_in(TITLE, "Return", 10s);
  })));
  EXPECT_EQ(counted(seen.returns), 1);

  // 30 right of and 5 above the centre of the lowest 60 rows, which is (100, 70) of 200 × 100.
  EXPECT_TRUE(answered(std::async(std::launch::async, [] { return test_support::click_in(TITLE, 30, -5, 60, 10s); })));
  ASSERT_EQ(counted(seen.clicks), 1);
  EXPECT_EQ(seen.click_x, 130);
  EXPECT_EQ(seen.click_y, 65);
  EXPECT_FALSE(test_support::click_in("another title", 0, 0, 60, 100ms));

  // The window takes the request as from a window manager, and hides.
  EXPECT_TRUE(answered(std::async(std::launch::async, [] { return test_support::request_close(TITLE, 10s); })));
  EXPECT_EQ(counted(seen.close_requests), 1);
  // The hide is only queued on this process's connection: wait until the server has done it, or a
  // slow run would still find the window mapped.
  gdk_display_sync(gdk_display_get_default());
  EXPECT_FALSE(answered(std::async(std::launch::async, [] { return test_support::request_close(TITLE, 200ms); })))
      << "no window of that title is shown any more";
  gtk_widget_destroy(window);
}

}  // namespace
