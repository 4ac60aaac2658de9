/*
 * Runs a range input whose thumb must be grabbed to move, with two ways of dragging it. Mouse and
 * pen use the input's native drag, whose input events bring the new value; touch is tracked by the
 * wrapper, which turns pointer positions into values using the measured track. Both share the
 * State signals, cap the value at the upper limit, and store it before calling the owner. While a
 * drag lasts the stored value is shown, otherwise the owner's.
 */
#include "shared-ui/src/components/slider.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "shared-ui/src/components/field_label.hpp"
#include "shared-ui/src/components/number_parse.hpp"
#include "shared-ui/src/components/number_text.hpp"
#include "vdom/document.hpp"
#include "vdom/event.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace shared_ui::components::slider {

namespace {

using Element = std::shared_ptr<vdom::MountedElement>;

constexpr const char* blur_script =
    "if (document.activeElement && document.activeElement.type === 'range') document.activeElement.blur();";

// The handlers and coroutines each hold a copy of this struct, and all copies refer to the same
// signals.
struct State {
  vdom::Signal<double> drag_value;
  vdom::Signal<bool> dragging;
  // Set while a touch is down on the wrapper. It is separate from dragging because a touch away
  // from the thumb drags nothing.
  vdom::Signal<bool> touch_active;
  vdom::Signal<Element> track;
  vdom::Signal<double> track_left;
  vdom::Signal<double> track_width;
  // How far right of the thumb's centre the touch landed, negative to the left; taking it off each
  // move keeps the thumb from jumping under the finger.
  vdom::Signal<double> grab_offset;
};

// The smaller of a and b, ignoring a NaN operand.
double smaller(double a, double b) { return std::fmin(a, b); }

vdom::Task<void> measure(State s) {
  Element el = s.track.peek();
  if (!el) co_return;
  auto rect = co_await el->get_client_rect();
  if (!rect) co_return;
  s.track_left.set(rect->x);
  s.track_width.set(rect->width);
}

// Measures afresh, since the track may have moved without a resize, and then decides whether the
// touch has grabbed the thumb.
vdom::Task<void> touch_press(State s, double x, double value, double fill) {
  Element el = s.track.peek();
  if (!el) co_return;
  auto rect = co_await el->get_client_rect();
  if (!rect) co_return;
  s.track_left.set(rect->x);
  s.track_width.set(rect->width);
  // The finger may have been lifted during the wait; a drag started then would have no release to
  // end it.
  if (!(rect->width > 0) || !s.touch_active.peek()) co_return;
  // The centre travels the track's width less one thumb: at fill 0 it is half a thumb from the
  // left end, at 100 half a thumb from the right.
  const double centre = rect->x + half_thumb + (rect->width - thumb_width) * fill / 100;
  if (std::abs(x - centre) > touch_grab_distance) co_return;
  s.grab_offset.set(x - centre);
  // The value goes in before the drag starts, or the thumb would show the last drag's value.
  s.drag_value.set(value);
  s.dragging.set(true);
}

void blur() {
  if (auto doc = vdom::document()) doc->eval(blur_script);
}

}  // namespace

// A limit of 80 on a maximum of 100 gives 80, and a limit of 120 gives 100. A limit that is not a
// number is ignored.
double upper_of(const default_sliderProps& p) { return p.limit ? smaller(*p.limit, p.max) : p.max; }

// The fill is a percentage of the whole range, not of the part below the limit: 90 shown with a
// limit of 80 on 0 to 100 fills 80.
double fill_of(double shown, double upper, double min, double max) {
  if (max == min) return 0;  // an empty range has nothing to fill
  return (smaller(shown, upper) - min) / (max - min) * 100;
}

vdom::Node default_slider(const default_sliderProps& p) {
  // Braces evaluate from left to right, so the hooks run in the order of State's fields on every
  // render.
  State s{vdom::use_signal(p.value), vdom::use_signal(false),
          vdom::use_signal(false),   vdom::use_signal<Element>(nullptr),
          vdom::use_signal(0.0),     vdom::use_signal(0.0),
          vdom::use_signal(0.0)};
  const double upper = upper_of(p);
  const bool dragging = s.dragging();
  double shown = dragging ? s.drag_value() : p.value;
  if (std::isnan(shown)) shown = p.min;  // a value that is no number sits at the start
  const double fill = fill_of(shown, upper, p.min, p.max);
  // Read through the signal so that the slider renders again once measured and the input's handler
  // gets the real width.
  const double track_width = s.track_width();

  auto end_drag = [s](vdom::Event&) { s.dragging.set(false); };
  auto end_drag_and_blur = [s](vdom::Event&) {
    s.dragging.set(false);
    blur();
  };
  // A mouse drag is ended by the input's own events.
  auto wrapper_release = [s](vdom::Event& e) {
    if (e.pointer().pointerType == "mouse") return;
    s.dragging.set(false);
    s.touch_active.set(false);
  };

  return vdom::el(
      "div",
      {vdom::attr("class", "slider-touch fill"),
       vdom::on("mounted",
                [s](vdom::Event& e) {
                  s.track.set(e.mounted());
                  vdom::spawn(measure(s));
                }),
       vdom::on("resize", [s](vdom::Event&) { vdom::spawn(measure(s)); }),
       vdom::on("pointerdown",
                [s, value = p.value, fill](vdom::Event& e) {
                  auto ptr = e.pointer();
                  if (ptr.pointerType == "mouse") return;
                  // Must be set before the coroutine starts, because touch_press checks it after
                  // its wait.
                  s.touch_active.set(true);
                  vdom::spawn(touch_press(s, ptr.clientX, value, fill));
                }),
       vdom::on("pointermove",
                [s, min = p.min, max = p.max, upper, cb = p.oninput](vdom::Event& e) {
                  auto ptr = e.pointer();
                  if (!s.touch_active.peek() || !s.dragging.peek() || ptr.pointerType == "mouse") return;
                  const double width = s.track_width.peek();
                  if (!(width > 0)) return;
                  // Reverses the centre formula of touch_press. A finger that grabbed the thumb 3
                  // px off its centre at fill 50 and has not moved gives 0.5 again. The lower
                  // bound on the divisor covers a track hardly wider than the thumb.
                  double t = (ptr.clientX - s.grab_offset.peek() - s.track_left.peek() - half_thumb) /
                             std::max(width - thumb_width, least_travel);
                  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);  // a pointer at no number: the start
                  // On 0 to 100 with a limit of 80, a pointer at 0.9 gives 90, which is cut to 80,
                  // so the thumb stops there.
                  const double v = smaller(min + t * (max - min), upper);
                  s.drag_value.set(v);
                  cb(v);
                }),
       vdom::on("pointerup", wrapper_release), vdom::on("pointercancel", wrapper_release)},
      {vdom::el("input", {vdom::attr("class", std::string("slider ") + (dragging ? "dragging" : "")),
                          vdom::attr("type", "range"), vdom::attr("min", shortest(p.min)),
                          vdom::attr("max", shortest(p.max)), vdom::attr("step", "any"),
                          vdom::attr_always("value", shortest(shown)),
                          vdom::attr("style", fmt::format("--slider-fill: {}%", fixed(fill, 1))),
                          vdom::attr("aria-label", field_label()),
                          vdom::on("pointerdown",
                                   [s, value = p.value, fill, track_width](vdom::Event& e) {
                                     auto ptr = e.pointer();
                                     // The wrapper never tracks a pen on the input: the native drag does.
                                     if (ptr.pointerType == "pen") e.stop_propagation();
                                     // Until the track is measured its width is 0 and a press
                                     // anywhere on the input counts as a grab.
                                     if (track_width > 0) {
                                       // offsetX counts from the input's own left edge, so the
                                       // track's left is not added here as it is in touch_press.
                                       const double centre =
                                           half_thumb + (track_width - thumb_width) * fill / 100;
                                       if (std::abs(ptr.offsetX - centre) > mouse_grab_distance) {
                                         // The press still bubbles, so for a touch the wrapper
                                         // makes its own decision with its own distance.
                                         e.prevent_default();
                                         return;
                                       }
                                     }
                                     s.drag_value.set(value);
                                     s.dragging.set(true);
                                   }),
                          vdom::on("pointerup", end_drag_and_blur), vdom::on("pointercancel", end_drag),
                          vdom::on("lostpointercapture", end_drag), vdom::on("change", end_drag_and_blur),
                          vdom::on("input", [s, upper, cb = p.oninput](vdom::Event& e) {
                            // Text that is no finite number is dropped, and the owner is not
                            // called.
                            auto parsed = parse_decimal(e.form().value);
                            if (!parsed) return;
                            const double v = smaller(*parsed, upper);
                            // Shown only during a drag; a change made without one, such as by an
                            // arrow key, appears when the owner passes the new value back.
                            s.drag_value.set(v);
                            cb(v);
                          })})});
}

}  // namespace shared_ui::components::slider
