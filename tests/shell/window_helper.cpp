// A window process for the tests that need the process to end: the shell launched as the
// application's entry launches it, with one small component per scenario. It reports on
// standard output, one line each: "ready" once its first render reached the page, the URLs
// handed over by another launch, and its close handler's answers.
//   --scenario=wait   waits until the loop ends
//   --scenario=close  closes its window twice: the close handler refuses, then agrees
//   --scenario=acceleration  reports its web view's hardware-acceleration policy ("policy
//                    never", "policy always" or "policy on-demand") and waits
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <any>
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/desktop_context.hpp"
#include "shell/launch.hpp"
#include "src/logging/logging.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

void report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

vdom::Node waiting() {
  vdom::use_effect([] { report("ready"); });
  return vdom::el("p", {}, {vdom::text("waiting")});
}

vdom::Node closing() {
  auto service = vexa_desktop::desktop_context::use_window();
  vdom::use_hook<bool>([&] {
    service->close_handler = [service, asked = 0]() mutable {
      if (++asked == 1) {
        report("close refused");
        gtk_window_close(service->window);
        return false;
      }
      report("close accepted");
      return true;
    };
    return true;
  });
  vdom::use_effect([service] {
    report("ready");
    gtk_window_close(service->window);
  });
  return vdom::el("p", {}, {vdom::text("closing")});
}

vdom::Node acceleration() {
  auto service = vexa_desktop::desktop_context::use_window();
  vdom::use_effect([service] {
    switch (
        webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(service->webview))) {
      case WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER:
        return report("policy never");
      case WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS:
        return report("policy always");
      case WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND:
        return report("policy on-demand");
    }
  });
  return vdom::el("p", {}, {vdom::text("acceleration")});
}

vdom::Node (*scenario_root(std::string_view scenario))() {
  if (scenario == "close") return closing;
  if (scenario == "acceleration") return acceleration;
  return waiting;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view scenario = "wait";
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--scenario=")) scenario = argument.substr(11);
  }
  logging::keep_log_guard(logging::init_logging("korvane-ui"));
  logging::log_panics();

  vexa_desktop::config::Config config;
  config.window.title = "Helper";
  config.window.inner_size = {480, 320};
  config.custom_event_handler = [](const vexa_desktop::LoopEvent& event) {
    if (const auto* opened = std::get_if<vexa_desktop::FilesOpened>(&event))
      for (const std::string& url : opened->urls) report("opened " + url);
  };
  auto code = vexa_desktop::launch::launch(vdom::component(scenario_root(scenario)), {},
                                           {std::any(std::move(config))});
  if (!code) report("launch failed: " + code.error());
  logging::flush_logs();
  return code ? *code : 1;
}
