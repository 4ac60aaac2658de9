#pragma once
// The desktop's side of a status item in a test: a StatusNotifierWatcher on the session bus
// that items register with, and the item's menu read and clicked over D-Bus as a panel would.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace menu_bar_test {

struct MenuEntry {
  int id = 0;
  std::string label;
  bool visible = true;
  bool enabled = true;
  bool separator = false;
};

class Panel {
 public:
  // Owns org.kde.StatusNotifierWatcher on the session bus (DBUS_SESSION_BUS_ADDRESS); `error()`
  // says why when it could not.
  Panel();
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  const std::string& error() const { return error_; }

  // Whether an item has registered within `limit`.
  bool registered(std::chrono::milliseconds limit);
  // The registered item's menu, top level; empty when it cannot be read.
  std::vector<MenuEntry> menu();
  // Clicks the top-level entry labelled `label`, without waiting for what it does.
  bool click(const std::string& label);

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer self);
  void serve(std::promise<std::string>& ready);
  std::optional<std::string> menu_path();

  std::string error_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string item_bus_;
  std::string item_path_;
  std::jthread thread_;
};

}  // namespace menu_bar_test
