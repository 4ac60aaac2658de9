#pragma once
// One window: the GTK window with its menu bar, its WebKit web view on the "vexa" scheme, the
// element tree it shows, the edit queue that carries the tree's batches to the page, and the
// window's handle for its components (DesktopService).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/config.hpp"
#include "shell/desktop_context.hpp"
#include "shell/edit_queue.hpp"
#include "shell/ipc.hpp"
#include "shell/main_thread.hpp"
#include "shell/query.hpp"
#include "shell/render_cycle.hpp"
#include "shell/shared_context.hpp"
#include "vdom/runtime.hpp"

namespace vexa_desktop::webview {

class WebviewInstance {
 public:
  // Builds the window invisible; it is shown, when the configuration asks for it, once the
  // page has sent "initialize". Its close requests and its destruction go to the loop.
  WebviewInstance(const config::Config& config, vdom::Node root, std::shared_ptr<SharedContext> shared);
  ~WebviewInstance();
  WebviewInstance(const WebviewInstance&) = delete;
  WebviewInstance& operator=(const WebviewInstance&) = delete;

  WindowId id() const { return desktop_->id; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  GtkWidget* menu_bar() const { return menu_bar_; }
  vdom::Runtime& runtime() { return runtime_; }
  const edits::EditQueue& edits() const { return edits_; }
  const config::Config& config() const { return config_; }
  const std::shared_ptr<desktop_context::DesktopService>& desktop() const { return desktop_; }
  // The window is built invisible, so its page applies batches as they come instead of
  // waiting for animation frames that an unmapped view may never get.
  bool headless() const { return true; }

  // Dispatches a page event into the element tree; true when a listener prevented the
  // event's default action.
  bool handle_html_event(const vdom::EventRecord& event);

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  void build_menu();
  std::string title() const;
  // The web content died: a new edit channel id and a reload; renders and queries wait.
  void begin_recovery();
  // The reloaded page has started: it gets the whole tree, and waiting queries end.
  void finish_recovery();
  void handle_ipc(const ipc::IpcMessage& message);
  void initialize();
  void evaluate(const std::string& script);
  // Runs a query's script; a refusal is logged.
  void evaluate_query(const std::string& script);
  // Hands a running query a value (JSON text) without a script of its own; a refusal is logged.
  void deliver_to_query(query::QueryId id, const std::string& json);

  config::Config config_;
  std::shared_ptr<SharedContext> shared_;
  vdom::Runtime runtime_;
  MainWake poll_wake_;
  edits::EditQueue edits_;
  RenderCycle cycle_;
  std::shared_ptr<desktop_context::DesktopService> desktop_;
  GtkWindow* window_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::atomic<bool> page_loaded_{false};
  // Set when teardown starts: the tree, dropped after the widgets, may still ask for scripts
  // (a component's clean-up), which must not reach a destroyed web view.
  bool closing_ = false;
  // The native files of the current drag over the page (of its start or its drop), whose
  // full paths drag events carry instead of the page's bare names.
  std::vector<std::filesystem::path> drag_paths_;  // the navigation guard: the shell's page loads once
  // Reloads after a crash within the last minute; beyond a few the page is left dead.
  static constexpr std::size_t max_recoveries = 3;
  static constexpr std::chrono::seconds recovery_window{60};
  std::vector<std::chrono::steady_clock::time_point> recoveries_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for work posted to a later turn
};

// True while a page event is being dispatched on this thread.
bool in_event_handler();

}  // namespace vexa_desktop::webview
