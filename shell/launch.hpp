#pragma once
// The desktop shell's start: one GTK application per user session, the edit channel, the task
// executor and the first window, then the loop until the application ends.
#include <any>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/config.hpp"
#include "vdom/node.hpp"

namespace vexa_desktop::launch {

// The application's name on the session bus: a second launch hands its files to the first.
inline constexpr const char* application_id = "org.korvane.korvane";

// Provides one context to every component of the tree, e.g.
//     [] { vdom::provide_context(Theme{"dark"}); }
using ContextFactory = std::function<void()>;

// Runs the loop on this (the main) thread until it ends, then returns its exit code with the
// shell gone: its windows, their element trees and the edit server (its thread joined). A
// launch that finds the application already running hands it the files of the command line
// and returns at once. The error is the launch's fatal text, when GTK or the shell could not
// start. SIGTERM, SIGINT and SIGHUP end the loop with code 0.
std::expected<int, std::string> launch_virtual_dom(vdom::Node root, config::Config config);

// The tree of `root` with the contexts of `contexts` (in order; a later one of the same type
// replaces an earlier one), run with the first `config::Config` among `platform_configs`, or
// the default configuration when there is none.
std::expected<int, std::string> launch(vdom::Node root, std::vector<ContextFactory> contexts,
                                       std::vector<std::any> platform_configs);

// The first `config::Config` among `platform_configs`; the default configuration without one.
config::Config first_config(std::vector<std::any> platform_configs);

// The command line's files: every argument after the program's name that is no option.
std::vector<std::string> command_line_files();

}  // namespace vexa_desktop::launch
