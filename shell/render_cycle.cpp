/*
 * Sends the page its element tree when it starts, without waiting for acknowledgement, and later
 * changes from poll, which does wait.
 */
#include "shell/render_cycle.hpp"

#include <fmt/format.h>

namespace vexa_desktop {

void RenderCycle::initialize() {
  // A page that starts again is empty, so it needs everything, not just pending changes.
  edits_.send_edits(initialized_ ? runtime_.render_full() : runtime_.render());
  initialized_ = true;
  suspended_ = false;
}

void RenderCycle::poll() {
  if (edits_.take_location_change()) {
    evaluate_(fmt::format("window.interpreter.waitForRequest(\"{}\", \"{}\");", edits_.edits_path(),
                          edits_.required_server_key()));
  }
  if (!initialized_ || suspended_ || !edits_.flushed() || !runtime_.needs_render()) return;
  edits_.send_edits(runtime_.render());
}

}  // namespace vexa_desktop
