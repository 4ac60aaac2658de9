/*
 * Finds windows by title and acts on them from outside, through Xlib and XTest alone. Each public
 * call opens a connection, polls the root's children until a viewable window has the title, acts
 * on it and closes the connection, so nothing is kept between calls. The windows may vanish at any
 * step: X errors are ignored meanwhile, and a failed lookup comes back as false or window 0.
 * Sending a key, click or close request does not show that the window has handled it.
 */
#include "tests/support/x_window.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/support/eventually.hpp"

namespace test_support {

namespace {

// Windows can go between being listed and being asked about: such errors are expected here,
// and Xlib's default handler would end the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A connection to the display with X errors ignored while it is open.
class XConnection {
 public:
  // Xlib's error handler belongs to the process, not to a connection: errors on its other displays
  // are ignored too while this lives, and nested ones must end in reverse order to restore the
  // right handler.
  XConnection() : display_(XOpenDisplay(nullptr)), previous_(XSetErrorHandler(ignore_x_error)) {}
  ~XConnection() {
    if (display_) {
      // Errors of requests still under way arrive during the sync or the close, so the old handler
      // is put back only after both.
      XSync(display_, False);
      XCloseDisplay(display_);
    }
    XSetErrorHandler(previous_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
  XErrorHandler previous_;
};

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  // A window that is gone makes the attribute call fail and so counts as not viewable, like an
  // unmapped one.
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The mapped top-level window titled `title` on `display`, once one shows within `limit`; 0 when none did.
Window shown_window(Display* display, const std::string& title, std::chrono::milliseconds limit) {
  Window found = 0;
  // Only direct children of the root are asked, where a top-level window sits unless a window
  // manager has framed it. XQueryTree lists them from the bottom of the stack up, so of two
  // windows with the same title the lower one is taken.
  eventually(
      [&] {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
          return false;
        for (unsigned i = 0; i < count && !found; ++i) {
          char* name = nullptr;
          if (viewable(display, children[i]) && XFetchName(display, children[i], &name) && name) {
            if (title == name) found = children[i];
          }
          if (name) XFree(name);
        }
        if (children) XFree(children);
        return found != 0;
      },
      limit);
  return found;
}

// Whether `window` lists `protocol` among its WM_PROTOCOLS.
bool takes(Display* display, Window window, Atom protocol) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == protocol;
  XFree(protocols);
  return found;
}

}  // namespace

bool window_shown(const std::string& title, std::chrono::milliseconds limit) {
  XConnection x;
  return x.get() && shown_window(x.get(), title, limit) != 0;
}

bool press_key_in(const std::string& title, const std::string& key, std::chrono::milliseconds limit,
                  AfterKey after) {
  XConnection x;
  if (!x.get()) return false;
  Display* display = x.get();
  const Window found = shown_window(display, title, limit);
  if (!found) return false;
  // XTest keys name no window: the server sends them to whichever has the focus, so the focus must
  // be set first.
  XSetInputFocus(display, found, RevertToParent, CurrentTime);
  const KeySym symbol = XStringToKeysym(key.c_str());
  const KeyCode code = XKeysymToKeycode(display, symbol);
  // A capital sits on its key's second level: Shift is held around it, as a typist does.
  const KeyCode shift = XkbKeycodeToKeysym(display, code, 0, 0) == symbol ? 0 : XKeysymToKeycode(display, XK_Shift_L);
  // On a usual layout "M" shares its key with m, which comes first, so Shift is pressed before it
  // and released after; "Return" is its key's first symbol, `shift` is 0 and only the key itself
  // is sent.
  if (shift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XSync(display, False);
  // The wait for the window to go gets the full `limit` again, so the call can take about twice
  // that.
  return after == AfterKey::returns || eventually([&] { return !viewable(display, found); }, limit);
}

namespace {

// The point of `window` at `dx`, `dy` from the centre of its lowest `area_height` rows, in the
// window's own coordinates; false when the window is gone.
bool page_point(Display* display, Window window, int dx, int dy, int area_height, int* x, int* y) {
  // For an 800 × 630 window with `area_height` 600, `dx` 10 and `dy` 20, x is 400 + 10 = 410 and y
  // is 630 - 600 + 300 + 20 = 350.
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  *x = attributes.width / 2 + dx;
  *y = attributes.height - area_height + area_height / 2 + dy;
  return true;
}

}  // namespace

WindowPoint point_in(const std::string& title, int dx, int dy, int area_height, std::chrono::milliseconds limit) {
  XConnection x;
  if (!x.get()) return {};
  WindowPoint point;
  const Window found = shown_window(x.get(), title, limit);
  if (!found || !page_point(x.get(), found, dx, dy, area_height, &point.x, &point.y)) return {};
  point.window = found;
  return point;
}

bool click_in(const std::string& title, int dx, int dy, int area_height, std::chrono::milliseconds limit) {
  XConnection x;
  if (!x.get()) return false;
  Display* display = x.get();
  const Window found = shown_window(display, title, limit);
  int x_in = 0, y_in = 0;
  if (!found || !page_point(display, found, dx, dy, area_height, &x_in, &y_in)) return false;
  int x_at = 0, y_at = 0;
  Window child;
  // XTest moves the pointer in root coordinates, so the point is translated first. The click then
  // goes to whatever is on top there, which is another window if one covers this one.
  XTranslateCoordinates(display, found, DefaultRootWindow(display), x_in, y_in, &x_at, &y_at, &child);
  XTestFakeMotionEvent(display, -1, x_at, y_at, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  return true;
}

bool request_close(const std::string& title, std::chrono::milliseconds limit) {
  XConnection x;
  if (!x.get()) return false;
  Display* display = x.get();
  const Window found = shown_window(display, title, limit);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (!found || !takes(display, found, delete_window)) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = found;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the server passes the message to the client that created the window,
  // whatever events it selected. Success means only that it was sent; the window may still stay
  // open.
  const bool sent = XSendEvent(display, found, False, NoEventMask, &event) != 0;
  XSync(display, False);
  return sent;
}

}  // namespace test_support
