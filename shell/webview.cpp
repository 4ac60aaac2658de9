#include "shell/webview.hpp"

#include <fmt/format.h>

#include <utility>

#include "shell/guard.hpp"
#include "shell/log.hpp"
#include "shell/navigation.hpp"
#include "shell/protocol.hpp"

namespace vexa_desktop::webview {

namespace {

thread_local bool dispatching_event = false;

// window.ipc as the page scripts expect it, over WebKit's script message handler.
constexpr const char* ipc_script =
    "window.ipc = { postMessage: (text) => window.webkit.messageHandlers.ipc.postMessage(text) };";

constexpr const char* no_context_menu_script =
    "if (document.addEventListener) {"
    "  document.addEventListener('contextmenu', (e) => e.preventDefault(), false);"
    "} else {"
    "  document.attachEvent('oncontextmenu', () => { window.event.returnValue = false; });"
    "}";

void add_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

bool in_event_handler() { return dispatching_event; }

WebviewInstance::WebviewInstance(const config::Config& config, vdom::Node root,
                                 std::shared_ptr<SharedContext> shared)
    : config_(config),
      shared_(std::move(shared)),
      runtime_(shared_->executor(), std::move(root)),
      poll_wake_([this] { cycle_.poll(); }),
      edits_(shared_->edit_server(), poll_wake_.requester()),
      cycle_(runtime_, edits_, [this](const std::string& script) { evaluate(script); }),
      desktop_(std::make_shared<desktop_context::DesktopService>()) {
  runtime_.set_on_render_due(poll_wake_.requester());

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config_.window.title.c_str());
  accelerators_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accelerators_);

  // Pages of this scheme may open the loopback edit channel and make synchronous requests.
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context_, "vexa", &WebviewInstance::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vexa");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vexa");

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, "script-message-received::ipc", G_CALLBACK(&WebviewInstance::on_ipc), this);
  webkit_user_content_manager_register_script_message_handler(content_, "ipc");
  add_script(content_, ipc_script);
  if (config_.disable_context_menu) add_script(content_, no_context_menu_script);

  // Held like the window: a window the user closes destroys its child before this goes.
  web_view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                             "user-content-manager", content_, nullptr)));
  if (!config_.disable_context_menu) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(web_view_), TRUE);
  }
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&WebviewInstance::on_decide_policy), this);
  g_signal_connect(web_view_, "web-process-terminated",
                   G_CALLBACK(&WebviewInstance::on_web_process_terminated), this);

  desktop_->id = shared_->next_window_id();
  desktop_->window = window_;
  desktop_->webview = web_view_;
  desktop_->shared = shared_;
  desktop_->close_behaviour = config_.window_close_behaviour;
  runtime_.provide_root_context(desktop_);

  // The menu bar sits inside the window, above the web view, which gets the inner size.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  build_menu();
  if (menu_bar_) gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  config::Size inner = config_.window.inner_size.value_or(config::default_inner_size);
  int menu_height = 0;
  if (menu_bar_) gtk_widget_get_preferred_height(menu_bar_, nullptr, &menu_height);
  gtk_window_set_default_size(window_, inner.width, inner.height + menu_height);
  if (auto least = config_.window.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), least->width, least->height);
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(&WebviewInstance::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&WebviewInstance::on_destroy), this);
  webkit_web_view_load_uri(web_view_, "vexa://index.html/");
}

WebviewInstance::~WebviewInstance() {
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(web_view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  desktop_->window = nullptr;
  desktop_->webview = nullptr;
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(web_view_);
  g_object_unref(window_);
  g_object_unref(accelerators_);
  g_object_unref(content_);
  g_object_unref(context_);
}

void WebviewInstance::build_menu() {
  const config::MenuBuilderState& state = config_.menu;
  if (state.set && !state.menu) return;
  menu::Target target{
      .window = window_,
      .web_view = web_view_,
      .chosen = [proxy = shared_->proxy()](const std::string& id) { proxy.post(user_event::Menu{id}); },
      .close = [proxy = shared_->proxy(), id = desktop_->id] { proxy.post(user_event::CloseWindow{id}); }};
  menu_bar_ = menu::build_menu_bar(state.set ? *state.menu : menu::default_menu(), target, accelerators_);
}

// The loop decides what a close request does; GTK must not destroy the window on its own.
gboolean WebviewInstance::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebviewInstance*>(self);
  guarded(logs::launch, "close request", [&] {
    window->shared_->dispatch(WindowEvent{window->id(), CloseRequested{}});
  });
  return TRUE;
}

void WebviewInstance::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebviewInstance*>(self);
  guarded(logs::launch, "window destroyed", [&] {
    window->shared_->dispatch(WindowEvent{window->id(), Destroyed{}});
  });
}

// The page waits for an answer to every request, so a failure still answers it.
void WebviewInstance::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  if (guarded(logs::protocol, "vexa request",
              [&] { protocol::desktop_handler(request, *static_cast<WebviewInstance*>(self)); })) {
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request failed");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void WebviewInstance::on_ipc(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  guarded(logs::webview, "ipc message", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::optional<ipc::IpcMessage> message = ipc::parse_ipc_message(text);
    g_free(text);
    if (message) static_cast<WebviewInstance*>(self)->handle_ipc(*message);
  });
}

gboolean WebviewInstance::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  // Undecided after a failure: refused, never left to WebKit's default of following it.
  Navigation navigation = Navigation::refuse;
  const char* uri = nullptr;
  guarded(logs::webview, "navigation policy", [&] {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    navigation = navigation_for(uri ? uri : "", static_cast<WebviewInstance*>(self)->page_loaded_);
  });
  switch (navigation) {
    case Navigation::allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case Navigation::open_in_browser:
      g_app_info_launch_default_for_uri(uri, nullptr, nullptr);  // a failure changes nothing
      break;
    case Navigation::refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page is gone; the reload that recovers it may load the shell's page once more.
void WebviewInstance::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                                gpointer self) {
  static_cast<WebviewInstance*>(self)->page_loaded_ = false;
}

void WebviewInstance::handle_ipc(const ipc::IpcMessage& message) {
  if (message.method == "initialize") return initialize();
  if (message.method == "js_error") {
    logs::launch.warn("javascript error in a window", {{"error", message.params.dump()}});
    return;
  }
  if (message.method == "user_event") {
    auto dispatch = [this, alive = std::weak_ptr<int>(alive_), message] {
      if (alive.expired() || in_event_handler()) return;  // never inside a dispatch in progress
      auto event = vdom::parse_event(message.params.dump());
      if (!event) {
        logs::webview.error(fmt::format("Failed to parse async user_event: {}", event.error()));
        return;
      }
      handle_html_event(*event);
    };
    if (!in_event_handler()) return dispatch();
    return post_to_main(dispatch);
  }
}

void WebviewInstance::initialize() {
  cycle_.initialize();
  if (config_.window.visible) gtk_widget_show(GTK_WIDGET(window_));
  poll_wake_.request();
}

bool WebviewInstance::handle_html_event(const vdom::EventRecord& event) {
  // Restored however the dispatch ends: a listener that throws must not leave every later
  // event looking nested.
  struct Dispatching {
    bool outer = std::exchange(dispatching_event, true);
    ~Dispatching() { dispatching_event = outer; }
  } dispatching;
  return runtime_.handle_event(event);
}

void WebviewInstance::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace vexa_desktop::webview
