// Run by scripts/run before the program starts on the virtual room: a configuration folder
// without engine settings gets the room's starting ones, and the user is told in one line.
#include <fmt/format.h>

#include "api/client/product.hpp"
#include "src/engine/settings/first_run.hpp"

int main(int argc, char**) {
  // It takes nothing: any argument (a --help too) is a mistake, and writing settings then would
  // surprise whoever typed it.
  if (argc > 1) {
    fmt::print(stderr,
               "Usage: korvane-first-run\n"
               "Gives a configuration folder without engine settings the virtual room's starting "
               "settings; takes no arguments.\n");
    return 2;
  }
  const auto folder = api::client::product.config_dir();
  if (!folder) {
    fmt::print(stderr, "run: no configuration folder; the virtual room starts with the default settings\n");
    return 1;
  }
  const auto done = engine::settings::write_first_run(*folder);
  if (!done) {
    fmt::print(stderr, "run: the virtual room's starting settings were not written: {}\n", done.error());
    return 1;
  }
  if (*done == engine::settings::FirstRun::Written) {
    fmt::print("run: first run on the virtual room: wrote {} (pink noise on both outputs, microphone "
               "against the reference wire, delay found on start)\n",
               (*folder / "engine.kvn").string());
  }
  return 0;
}
