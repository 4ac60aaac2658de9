#include "tests/support/x_damage.hpp"

#include <X11/extensions/Xdamage.h>

#include <utility>

namespace test_support {

std::optional<DamageRecorder> DamageRecorder::start(unsigned long window, std::string* error) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    *error = "no X display";
    return std::nullopt;
  }
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    XCloseDisplay(display);
    *error = "the X server has no Damage extension";
    return std::nullopt;
  }
  // Raw rectangles: every drawing is reported, not only the first into an undamaged window.
  const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
  DamageRecorder recorder(display, event_base, damage);
  // The server first reports the whole window, which nothing drew.
  recorder.take();
  return recorder;
}

DamageRecorder::DamageRecorder(Display* display, int event_base, unsigned long damage)
    : display_(display), event_base_(event_base), damage_(damage) {}

DamageRecorder::DamageRecorder(DamageRecorder&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)),
      event_base_(other.event_base_),
      damage_(other.damage_) {}

namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

DamageRecorder::~DamageRecorder() {
  if (!display_) return;
  // A window that went (another process's that ended) took its damage with it: that error is
  // expected, and Xlib's default handler would end the test process.
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  XDamageDestroy(display_, damage_);
  XSync(display_, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display_);
}

std::vector<DrawnRect> DamageRecorder::take() {
  // A round trip first: whatever was drawn before this call has been reported by then.
  XSync(display_, False);
  std::vector<DrawnRect> out;
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != event_base_ + XDamageNotify) continue;
    const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
    out.push_back({notify.area.x, notify.area.y, notify.area.width, notify.area.height});
  }
  return out;
}

}  // namespace test_support
