/*
 * Runs the application from start-up to exit. launch wraps the root node so that it provides the
 * contexts, picks the configuration, and launch_virtual_dom runs the GTK main loop. The GLib
 * callbacks share one Launch record on that function's stack: start-up creates the app, then
 * activation or opened files trigger the first event. Stop signals are sent to the app as a
 * shutdown event. Each callback does its work inside a guard, because exceptions must not unwind
 * through GLib's C frames.
 */
#include "shell/launch.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>

#include "shell/app.hpp"
#include "shell/event_data.hpp"
#include "shell/log.hpp"
#include "shell/shared_context.hpp"
#include "src/logging/guard.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace vexa_desktop::launch {

namespace {

// Passed to the callbacks as a raw pointer, so it must outlive the main loop and the signal
// sources. `app` stays empty until start-up succeeds, and in a process that only hands its files
// to a running instance.
struct Launch {
  std::optional<vdom::Node> root;
  std::optional<config::Config> config;
  GtkApplication* application = nullptr;
  std::shared_ptr<SharedContext> shared;
  std::unique_ptr<app::App> app;
  std::optional<std::string> fatal;
  bool started = false;

  void dispatch(const LoopEvent& event) {
    if (app) app->dispatch(event);
  }
  // The first event of the loop builds the first window; it comes once, before any other.
  void ensure_started() {
    // Activation and opening both call this, in whichever order they come; the flag makes the
    // start event go out once.
    if (started || !app) return;
    started = true;
    dispatch(LoopStarted{});
  }
};

// Only the first instance of the application starts up: a second launch hands its files over.
void on_startup(GApplication* application, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  logging::guarded(logs::launch, "application start-up", [&] {
    auto shared = SharedContext::start();
    if (!shared) {
      // The error cannot be returned through GLib, so it is kept here and handed to the caller
      // after the loop has ended.
      launch->fatal = shared.error();
      g_application_quit(application);
      return;
    }
    launch->shared = *shared;
    // Root and config are moved out, which is sound because start-up runs once per process.
    launch->app =
        std::make_unique<app::App>(std::move(*launch->root), std::move(*launch->config), launch->shared,
                                   [application] { g_application_quit(application); });
    g_application_hold(application);  // the loop runs until the app ends it, windows or not
  });
}

void on_activate(GApplication*, gpointer data) {
  logging::guarded(logs::launch, "application activation",
                   [&] { static_cast<Launch*>(data)->ensure_started(); });
}

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  logging::guarded(logs::launch, "files opened", [&] {
    // GLib emits "open" instead of "activate" when files are given, so this may be the first
    // callback after start-up.
    launch->ensure_started();
    FilesOpened opened;
    for (gint i = 0; i < count; ++i) {
      char* uri = g_file_get_uri(files[i]);
      opened.urls.emplace_back(uri);
      g_free(uri);
    }
    launch->dispatch(opened);
  });
}

// A stop signal cannot ask the user anything: the loop ends, and the caller flushes the logs.
gboolean on_stop_signal(gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  logging::guarded(logs::launch, "stop signal", [&] {
    logs::launch.info("Stop signal received, quitting");
    if (launch->app) launch->app->dispatch(UserWindowEvent(user_event::Shutdown{}));
  });
  // Keeps the source installed, so that a repeated signal is handled too and the g_source_remove
  // calls after the loop still find it.
  return G_SOURCE_CONTINUE;
}

vdom::Node with_contexts(vdom::Node root, std::vector<ContextFactory> contexts) {
  // The component is a plain function without captures, so everything it needs travels in here.
  // The defaulted comparison compares the pointers, not the contents behind them.
  struct Props {
    std::shared_ptr<std::vector<ContextFactory>> contexts;
    std::shared_ptr<vdom::Node> root;
    bool operator==(const Props&) const = default;
  };
  return vdom::component(
      +[](const Props& props) {
        // The contexts are provided before the root is returned for rendering. The bool carries no
        // information; it only gives the hook a value.
        vdom::use_hook<bool>([&] {
          for (const ContextFactory& provide : *props.contexts) provide();
          return true;
        });
        return *props.root;
      },
      Props{std::make_shared<std::vector<ContextFactory>>(std::move(contexts)),
            std::make_shared<vdom::Node>(std::move(root))});
}

}  // namespace

std::vector<std::string> command_line_files() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> files;
  std::size_t at = all.find('\0');  // the program's name
  // `at` is the NUL before the next argument. For "app", "--x", "a.txt" it starts at 3, skips
  // "--x" for its dash and keeps "a.txt"; the final NUL then ends the loop. An unreadable file
  // gives an empty list.
  while (at != std::string::npos && at + 1 < all.size()) {
    std::size_t end = all.find('\0', at + 1);
    std::string argument = all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (!argument.empty() && argument[0] != '-') files.push_back(argument);
    at = end;
  }
  return files;
}

std::expected<int, std::string> launch_virtual_dom(vdom::Node root, config::Config config) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("GTK could not be initialised"));
  // Listeners read their events' data through it from the first window on.
  vdom::set_event_data_converter(std::make_shared<events::SerializedHtmlEventConverter>());
  Launch launch;
  launch.root = std::move(root);
  launch.config = std::move(config);
  launch.application = gtk_application_new(application_id, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(launch.application, "startup", G_CALLBACK(on_startup), &launch);
  g_signal_connect(launch.application, "activate", G_CALLBACK(on_activate), &launch);
  g_signal_connect(launch.application, "open", G_CALLBACK(on_open), &launch);
  guint term = g_unix_signal_add(SIGTERM, on_stop_signal, &launch);
  guint hangup = g_unix_signal_add(SIGHUP, on_stop_signal, &launch);
  guint interrupt = g_unix_signal_add(SIGINT, on_stop_signal, &launch);

  std::vector<std::string> arguments{"korvane"};
  for (std::string& file : command_line_files()) arguments.push_back(std::move(file));
  std::vector<char*> argv;
  // The pointers refer into the strings of `arguments`, which must not change from here until the
  // run returns. The closing null is not part of the count passed on.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int status =
      g_application_run(G_APPLICATION(launch.application), static_cast<int>(arguments.size()), argv.data());

  // The sources hold a pointer to `launch`, so they are removed before its parts are taken down.
  g_source_remove(term);
  g_source_remove(hangup);
  g_source_remove(interrupt);
  launch.app.reset();  // the windows go first, while GTK and the executor are still there
  launch.shared.reset();
  g_object_unref(launch.application);
  if (launch.fatal) return std::unexpected(*launch.fatal);
  return status;
}

config::Config first_config(std::vector<std::any> platform_configs) {
  for (std::any& candidate : platform_configs) {
    // The pointer form of any_cast gives null for another type instead of throwing. The first
    // Config wins, later ones are ignored, and without one the defaults apply.
    if (auto* found = std::any_cast<config::Config>(&candidate)) return std::move(*found);
  }
  return config::Config{};
}

std::expected<int, std::string> launch(vdom::Node root, std::vector<ContextFactory> contexts,
                                       std::vector<std::any> platform_configs) {
  return launch_virtual_dom(with_contexts(std::move(root), std::move(contexts)),
                            first_config(std::move(platform_configs)));
}

}  // namespace vexa_desktop::launch
