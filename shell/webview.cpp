/*
 * Builds a GTK window around a WebKit view and ties it to one element tree. The page fetches its
 * content and reports synchronous events over the vexa scheme, sends other messages through
 * window.ipc, and receives tree changes as edit batches from the render cycle. The constructor
 * wires all this before loading the page, whose "initialize" message then starts rendering. When
 * the web process dies, begin_recovery reloads the page, and if the old page had started, the next
 * "initialize" goes to finish_recovery. The desktop_ service holds the state that components and
 * recovery share, such as the crash time and the queries.
 */
#include "shell/webview.hpp"

#include <fmt/format.h>

#include <utility>

#include "shell/acceleration.hpp"
#include "shell/document.hpp"
#include "shell/element.hpp"
#include "shell/event_data.hpp"
#include "shell/log.hpp"
#include "shell/navigation.hpp"
#include "shell/protocol.hpp"
#include "src/logging/guard.hpp"

namespace vexa_desktop::webview {

namespace {

// True while a page event is being handled. The windows of a thread share it, so an asynchronous
// event for one window also waits while another window's listener runs.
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

// The script runs at document start, before the page's own scripts, and again on each load, so a
// reloaded page has window.ipc too. The manager keeps its own reference, which is why the local
// one is dropped.
void add_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

bool in_event_handler() { return dispatching_event; }

// The poll wake-up calls into cycle_, which is built from runtime_ and edits_, so it must not fire
// before all of them exist. The tree and the edit queue both get its requester: new work on either
// side leads to cycle_.poll.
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
  // Turns the floating reference into one this object owns, so window_ stays a valid pointer after
  // GTK destroys the window.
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
  // Connected before the handler is registered, so no message can arrive while nobody listens.
  g_signal_connect(content_, "script-message-received::ipc", G_CALLBACK(&WebviewInstance::on_ipc), this);
  webkit_user_content_manager_register_script_message_handler(content_, "ipc");
  add_script(content_, ipc_script);
  if (config_.disable_context_menu) add_script(content_, no_context_menu_script);

  // Held like the window: a window the user closes destroys its child before this goes.
  web_view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                             "user-content-manager", content_, nullptr)));
  WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
  acceleration::apply(settings, shared_->acceleration());
  // The inspector is opened from the context menu, so it is enabled only where that menu is kept.
  if (!config_.disable_context_menu) webkit_settings_set_enable_developer_extras(settings, TRUE);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&WebviewInstance::on_decide_policy), this);
  g_signal_connect(web_view_, "drag-data-received", G_CALLBACK(&WebviewInstance::on_drag_data), this);
  g_signal_connect(web_view_, "load-failed", G_CALLBACK(&WebviewInstance::on_load_failed), this);
  g_signal_connect(web_view_, "web-process-terminated",
                   G_CALLBACK(&WebviewInstance::on_web_process_terminated), this);

  // The service is filled in before it is provided to the tree, so components find the window, the
  // web view and the query engine in place when they first render.
  desktop_->id = shared_->next_window_id();
  desktop_->window = window_;
  desktop_->webview = web_view_;
  desktop_->shared = shared_;
  desktop_->close_behaviour = config_.window_close_behaviour;
  desktop_->queries = std::make_shared<query::QueryEngine>(
      [this](const std::string& script) { evaluate_query(script); },
      [this](query::QueryId id, const std::string& json) { deliver_to_query(id, json); });
  runtime_.provide_root_context(desktop_);
  runtime_.provide_root_context(
      std::shared_ptr<vdom::Document>(std::make_shared<document::DesktopDocument>(desktop_)));
  // The factory holds the service weakly, so neither it nor the elements it makes keep the service
  // alive.
  runtime_.set_element_factory([desktop = std::weak_ptr(desktop_)](vdom::ElementId id) {
    return std::shared_ptr<vdom::MountedElement>(std::make_shared<element::DesktopElement>(id, desktop));
  });

  // The menu bar sits inside the window, above the web view, which gets the inner size.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  build_menu();
  if (menu_bar_) gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  // Shows the contents but not the window, which stays hidden until the page reports that it has
  // started.
  gtk_widget_show_all(box);
  config::Size inner = config_.window.inner_size.value_or(config::default_inner_size);
  int menu_height = 0;
  if (menu_bar_) gtk_widget_get_preferred_height(menu_bar_, nullptr, &menu_height);
  // The configured size is the web view's, so the menu bar's height is added: 800 by 600 under a
  // bar 30 high asks for 800 by 630. The minimum below is set on the web view itself and needs no
  // such sum.
  gtk_window_set_default_size(window_, inner.width, inner.height + menu_height);
  if (auto least = config_.window.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), least->width, least->height);
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(&WebviewInstance::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&WebviewInstance::on_destroy), this);
  webkit_web_view_load_uri(web_view_, "vexa://index.html/");
}

WebviewInstance::~WebviewInstance() {
  // Set before anything is released, so that a script requested during teardown no longer reaches
  // the web view.
  closing_ = true;
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(web_view_, this);
  // Without its handlers, the gtk_widget_destroy below cannot come back into this object and
  // report the window as destroyed.
  g_signal_handlers_disconnect_by_data(window_, this);
  // Other holders of the service may outlive the window, and must find null here rather than a
  // dead widget.
  desktop_->window = nullptr;
  desktop_->webview = nullptr;
  // A component's close handler may hold this very service, which would then keep the shell's
  // shared state (the edit server and its thread) alive past the launch.
  desktop_->close_handler = nullptr;
  desktop_->shared.reset();
  gtk_widget_destroy(GTK_WIDGET(window_));
  // These give back the references the constructor took. They are valid even if the user closed
  // the window and GTK has already destroyed the widgets.
  g_object_unref(web_view_);
  g_object_unref(window_);
  g_object_unref(accelerators_);
  g_object_unref(content_);
  g_object_unref(context_);
}

// There are three cases: a menu that was set is used, a menu set to none gives no bar, and an
// untouched setting gives the default menu. The callbacks hold a loop proxy and the window id
// instead of this object, so a choice is handled on a later turn of the loop, not inside the
// menu's signal.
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

// Runs before the web view's own handler, which goes on to give the page its drag events.
void WebviewInstance::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                                   guint, gpointer self) {
  logging::guarded(logs::webview, "drag data", [&] {
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    std::vector<std::string> list;
    // The strings are copied before the array is freed. The resulting paths stay in drag_paths_
    // until another file drag replaces them, and handle_html_event adds them to the events it
    // passes on.
    for (gchar** uri = uris; *uri; ++uri) list.emplace_back(*uri);
    g_strfreev(uris);
    static_cast<WebviewInstance*>(self)->drag_paths_ = events::local_paths(list);
  });
}

// The loop decides what a close request does; GTK must not destroy the window on its own.
gboolean WebviewInstance::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebviewInstance*>(self);
  logging::guarded(logs::launch, "close request", [&] {
    window->shared_->dispatch(WindowEvent{window->id(), CloseRequested{}});
  });
  // Returned even if the dispatch failed, in which case the window stays open.
  return TRUE;
}

// Reports a destruction that the destructor did not start, since that one disconnects this handler
// first.
void WebviewInstance::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebviewInstance*>(self);
  logging::guarded(logs::launch, "window destroyed", [&] {
    window->shared_->dispatch(WindowEvent{window->id(), Destroyed{}});
  });
}

// The page waits for an answer to every request, so a failure still answers it.
void WebviewInstance::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  if (logging::guarded(logs::protocol, "vexa request",
                       [&] { protocol::desktop_handler(request, *static_cast<WebviewInstance*>(self)); })) {
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request failed");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void WebviewInstance::on_ipc(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  logging::guarded(logs::webview, "ipc message", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The shell's window.ipc script passes texts on; a value of another type is ignored, as is a
    // text that does not parse as a message.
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
    // Other decisions, such as those about responses, are left to WebKit's default.
    return FALSE;
  }
  // Undecided after a failure: refused, never left to WebKit's default of following it.
  Navigation navigation = Navigation::refuse;
  const char* uri = nullptr;
  logging::guarded(logs::webview, "navigation policy", [&] {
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
      // The decision is still ignored below, so the link opens in the browser and the window keeps
      // its page.
      open_in_browser(uri);  // a failure changes nothing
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
  auto* window = static_cast<WebviewInstance*>(self);
  window->page_loaded_ = false;
  // The reload is started on a later turn of the loop, outside WebKit's signal. By then the window
  // may be gone, so the raw pointer is used only if the alive_ token still exists.
  post_to_main([window, alive = std::weak_ptr<int>(window->alive_)] {
    if (!alive.expired()) window->begin_recovery();
  });
}

gboolean WebviewInstance::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                         gpointer self) {
  auto* window = static_cast<WebviewInstance*>(self);
  // Load failures are logged only during a recovery. Returning FALSE leaves WebKit's own handling
  // in place in both cases.
  if (!window->desktop_->crashed_at) return FALSE;
  logs::webview.error(
      fmt::format("webview recovery: '{}' reload failed: {}", window->title(), error->message));
  return FALSE;
}

std::string WebviewInstance::title() const {
  const char* title = gtk_window_get_title(window_);
  return title ? title : "";
}

void WebviewInstance::begin_recovery() {
  const std::string title = this->title();
  auto now = std::chrono::steady_clock::now();
  // Only reloads inside the window count against the limit. With a limit of 3, three recent
  // reloads make the fourth death end in the dialog, and the logged number is the three plus this
  // one. Once the oldest has aged out, a reload is allowed again.
  std::erase_if(recoveries_, [&](auto at) { return now - at >= recovery_window; });
  if (recoveries_.size() >= max_recoveries) {
    // A page that keeps killing its web content would reload forever.
    logs::webview.error(
        fmt::format("webview recovery: '{}' web content died {} times within a minute; not reloading", title,
                    recoveries_.size() + 1));
    GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "The window's page stopped working");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "It failed too often to be reloaded. Restart Korvane to continue.");
    // The signal passes the dialog as its first argument, so gtk_widget_destroy can serve as the
    // handler directly. The dialog is shown without blocking the loop.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
    return;
  }
  recoveries_.push_back(now);
  if (!desktop_->uses_page_generation) {
    logs::webview.warn(
        fmt::format("webview recovery: '{}' root never called use_page_generation(); its page JS "
                    "won't re-run",
                    title));
  }
  edits_.start_over();
  // Set only if the old page had started; otherwise the next "initialize" takes the first-start
  // path, which also shows the window. A second death before the page is back keeps the first
  // time, so the logged duration covers the whole outage.
  if (cycle_.initialized() && !desktop_->crashed_at) desktop_->crashed_at = now;
  cycle_.suspend();
  desktop_->queries->hold(true);
  logs::webview.info(fmt::format("webview recovery: '{}' web content process died, reloading", title));
  webkit_web_view_load_uri(web_view_, "vexa://index.html/");
}

void WebviewInstance::finish_recovery() {
  // crashed_at must be set, which initialize checks before calling. Emptying it also lets
  // handle_ipc accept query replies again.
  auto crashed_at = *std::exchange(desktop_->crashed_at, std::nullopt);
  // The entries are dropped before the hold ends: their scripts ran in the dead page or were never
  // run, so their waits end with errors. Queries made from here on run in the new page.
  desktop_->queries->clear();
  desktop_->queries->hold(false);
  std::uint32_t generation = desktop_->page_generation.peek() + 1;
  // Raised after the engine is released, so that a component that starts a query because of the
  // new generation gets it run, and before the tree is rendered in full below.
  desktop_->page_generation.set(generation);
  cycle_.initialize();  // the fresh page gets the whole tree after clearing its root
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - crashed_at);
  logs::webview.info(
      fmt::format("webview recovery: '{}' re-attached {} ms after the crash (page generation {})", title(),
                  ms.count(), generation));
}

void WebviewInstance::handle_ipc(const ipc::IpcMessage& message) {
  if (message.method == "initialize") return initialize();
  if (message.method == "js_error") {
    logs::launch.warn("javascript error in a window", {{"error", ipc::js_error_text(message.params)}});
    return;
  }
  if (message.method == "query") {
    if (desktop_->crashed_at) return;  // from the dead page
    if (auto reply = query::parse_query_reply(message.params)) desktop_->queries->handle_reply(*reply);
    return;
  }
  if (message.method == "browser_open") {
    if (message.params.is_object() && message.params.contains("href") && message.params["href"].is_string()) {
      open_in_browser(message.params["href"].get<std::string>());
    }
    return;
  }
  if (message.method == "user_event") {
    // The copy of the message and the alive_ token let this run on a later turn, when the caller's
    // message and perhaps the window are gone.
    auto dispatch = [this, alive = std::weak_ptr<int>(alive_), message] {
      if (alive.expired() || in_event_handler()) return;  // never inside a dispatch in progress
      auto event = vdom::parse_event(message.params.dump());
      if (!event) {
        logs::webview.error(fmt::format("Failed to parse async user_event: {}", event.error()));
        return;
      }
      handle_html_event(*event);
    };
    // Handled at once when no listener is running, else on a later turn of the main loop. That
    // turn can itself run inside a listener that spins the loop, so the lambda tests again and
    // then drops the event.
    if (!in_event_handler()) return dispatch();
    return post_to_main(dispatch);
  }
}

void WebviewInstance::initialize() {
  if (desktop_->crashed_at) return finish_recovery();
  cycle_.initialize();
  // Shown only now that the tree has been sent, so the window does not appear before its page has
  // started.
  if (config_.window.visible) gtk_widget_show(GTK_WIDGET(window_));
  poll_wake_.request();
}

// Both synchronous and asynchronous events end here. The result matters to the synchronous ones:
// page_event returns it to the page as preventDefault.
bool WebviewInstance::handle_html_event(const vdom::EventRecord& event) {
  // Restored however the dispatch ends: a listener that throws must not leave every later
  // event looking nested.
  struct Dispatching {
    // The old value is saved, not assumed false: a nested dispatch puts back true, so the outer
    // one still counts as running.
    bool outer = std::exchange(dispatching_event, true);
    ~Dispatching() { dispatching_event = outer; }
  } dispatching;
  return runtime_.handle_event(event, events::event_value(event, drag_paths_));
}

namespace {

// Ends a query's script or value in the page; a refusal is logged.
template <JSCValue* (*finish)(WebKitWebView*, GAsyncResult*, GError**)>
void query_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  // The finish function is a template parameter because WebKit wants a plain callback and has a
  // different finish for each call. No instance pointer is passed, so completion does not depend
  // on the window still existing. The value is discarded, as a query's answers come through
  // window.ipc.
  JSCValue* value = finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (!error) return;
  logs::webview.warn(fmt::format("Query error: {}", error->message));
  g_error_free(error);
}

}  // namespace

void WebviewInstance::evaluate_query(const std::string& script) {
  if (closing_) return;
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      query_done<webkit_web_view_evaluate_javascript_finish>, nullptr);
}

void WebviewInstance::deliver_to_query(query::QueryId id, const std::string& json) {
  if (closing_) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // A script number: ids stay far below 2^53.
  g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_double(double(id)));
  g_variant_builder_add(&arguments, "{sv}", "value", g_variant_new_string(json.c_str()));
  // Takes ownership of the floating variant, so it lives through the call and is released right
  // after it.
  GVariant* packed = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(web_view_, query::QueryEngine::deliver_body, -1, packed,
                                                 nullptr, nullptr, nullptr,
                                                 query_done<webkit_web_view_call_async_javascript_function_finish>,
                                                 nullptr);
  g_variant_unref(packed);
}

// Runs the render cycle's scripts without a completion callback, so unlike a query's script, one
// that fails is not logged here.
void WebviewInstance::evaluate(const std::string& script) {
  if (closing_) return;
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace vexa_desktop::webview
