/*
 * Draws each handle as a div placed in per cent of the layer and turns mouse events into on_drag
 * and on_wheel reports. A press stores the handle's index and starts an asynchronous measurement
 * of the layer; pointer moves are dropped until its rectangle arrives. Moves and the release come
 * through window events, so a drag goes on when the pointer leaves the handle. The event handlers
 * and the measurement share one State.
 */
#include "src/ui/tf_plot/handles.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "shared-ui/src/events/window_events.hpp"
#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "vdom/async.hpp"
#include "vdom/document.hpp"
#include "vdom/event.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::tf_plot {

namespace {

using namespace std::chrono_literals;

// The longest a drag waits for the scroll offsets before it goes on with zeros.
constexpr auto SCROLL_WAIT = 200ms;
constexpr int PRIMARY_BUTTON = 0;
constexpr double LINE_STEP = 20;   // a wheel delta counted in lines
constexpr double PAGE_STEP = 100;  // a wheel delta counted in pages
constexpr double NOTCH = 120;       // a wheel notch in the page's wheelDeltaY
constexpr int DELTA_LINE = 1;
constexpr int DELTA_PAGE = 2;
constexpr float TOP_DB = 20;
constexpr float SPAN_DB = 40;
constexpr float LOW_HZ = 20;

// The handle being dragged and the handle layer's rectangle in page pixels; a width or height
// of 0 means the rectangle has not come yet.
struct Drag {
  // Position in the props' handle list, which is also what the callbacks receive.
  std::size_t index = 0;
  double left = 0, top = 0, width = 0, height = 0;
};

// Held by shared_ptr because a measurement may still be suspended when the render that started it
// is long over. The layer is null until the mounted event has come.
struct State {
  std::optional<Drag> drag;
  std::shared_ptr<vdom::MountedElement> layer;
  std::shared_ptr<vdom::Document> document;
};

double number_or_zero(const nlohmann::json& v) { return v.is_number() ? v.get<double>() : 0; }

// The page's scroll offsets, 0 when the page does not answer in time or answers something else.
vdom::Task<vdom::Vector2> scroll_offset(std::shared_ptr<vdom::Document> document) {
  if (!document) co_return vdom::Vector2{};
  auto script = document->eval("vexa.send([window.scrollX, window.scrollY]);");
  auto got = co_await vdom::race(script->recv(), vdom::sleep_task(SCROLL_WAIT));
  // Index 0 means the script's reply won the race; otherwise the wait ran out.
  if (got.index() != 0) co_return vdom::Vector2{};
  const auto& reply = std::get<0>(got);
  if (!reply || !reply->is_array() || reply->size() != 2 || !(*reply)[0].is_number() ||
      !(*reply)[1].is_number())
    co_return vdom::Vector2{};
  co_return vdom::Vector2{number_or_zero((*reply)[0]), number_or_zero((*reply)[1])};
}

// Fills in the rectangle of a drag that has already been stored. The state is taken by value so
// that the coroutine owns a share of it across its suspensions.
vdom::Task<void> measure(std::shared_ptr<State> state, std::size_t index) {
  auto layer = state->layer;
  if (!layer) co_return;
  auto rect = co_await layer->get_client_rect();
  if (!rect) co_return;
  // The client rectangle is relative to the viewport but pageX and pageY to the document, so the
  // scroll is added: a left edge at 50 in a page scrolled by 300 is at 350.
  const vdom::Vector2 scroll = co_await scroll_offset(state->document);
  // The button may have gone up meanwhile, or another handle been pressed.
  if (state->drag && state->drag->index == index)
    state->drag = Drag{index, rect->x + scroll.x, rect->y + scroll.y, rect->width, rect->height};
}

void on_window_event(State& state, const PlotHandlesProps& props, const nlohmann::json& message) {
  if (!message.is_object()) return;
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return;
  // Handled before any coordinates are looked at, so a release ends the drag even while the
  // rectangle is still unknown.
  if (*type == "mouseup") {
    state.drag.reset();
    return;
  }
  if (*type != "mousemove" || !state.drag) return;
  const Drag d = *state.drag;
  auto x = message.find("pageX"), y = message.find("pageY");
  // Written as a negated comparison so that NaN is refused along with the 0 of an unmeasured
  // layer; both would spoil the divisions below.
  if (!(d.width > 0) || !(d.height > 0) || x == message.end() || y == message.end() || !x->is_number() ||
      !y->is_number())
    return;
  const float fx = clamp01(static_cast<float>((x->get<double>() - d.left) / d.width));
  const float fy = clamp01(static_cast<float>((y->get<double>() - d.top) / d.height));
  // The inverse of freq_x and relative_y. Halfway across is 20 * sqrt(1000), about 632 Hz; a
  // quarter of the way down is 40 * 0.75 - 20 = 10 dB.
  props.on_drag(d.index, LOW_HZ * std::pow(1000.0f, fx), SPAN_DB * (1 - fy) - TOP_DB);
}

// The handle's classes before " touch-drag no-hold-menu", also the start of its key.
std::string shape_text(const Handle& h) {
  if (std::holds_alternative<HandleShape::Horizontal>(h.shape.value))
    return fmt::format("tf-handle line h {}", h.class_);
  if (std::holds_alternative<HandleShape::Vertical>(h.shape.value))
    return fmt::format("tf-handle line v {}", h.class_);
  return fmt::format("tf-handle {}", h.class_);
}

// The handle's place in per cent of the layer; none when a position is not finite.
std::optional<std::string> style(const Handle& h) {
  // The drawing is 1000 units wide and high, so a tenth of a unit value is its percentage.
  auto pct = [](float v) { return v / 10; };
  const float x = pct(freq_x(h.freq)), y = pct(relative_y(h.gain));
  if (auto* band = std::get_if<HandleShape::Horizontal>(&h.shape.value)) {
    // A band from 200 Hz to 2 kHz runs from 333.3 to 666.7 units, giving left and width 33.3 %
    // each. A frequency of 0 maps to minus infinity and drops the handle.
    const float low = pct(freq_x(band->low)), width = pct(freq_x(band->high) - freq_x(band->low));
    if (!std::isfinite(low) || !std::isfinite(width) || !std::isfinite(y)) return std::nullopt;
    return fmt::format("left: {}%; width: {}%; top: {}%", number(low), number(width), number(y));
  }
  // Only the frequency counts here, so a gain that is not finite does not hide a vertical line.
  if (std::holds_alternative<HandleShape::Vertical>(h.shape.value)) {
    if (!std::isfinite(x)) return std::nullopt;
    return fmt::format("left: {}%; top: 0; height: 100%", number(x));
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return fmt::format("left: {}%; top: {}%", number(x), number(y));
}

}  // namespace

vdom::Node plot_handles(const PlotHandlesProps& props) {
  // Kept in a hook because a drag has to outlast renders: its own reports lead the caller to hand
  // in new handles.
  auto state = vdom::use_hook<std::shared_ptr<State>>([] {
    auto s = std::make_shared<State>();
    s->document = vdom::document();
    return s;
  });
  shared_ui::events::use_window_events(
      [state, props](const nlohmann::json& message) { on_window_event(*state, props, message); });

  std::vector<vdom::Node> handles;
  for (std::size_t i = 0; i < props.handles.size(); ++i) {
    const Handle& h = props.handles[i];
    auto place = style(h);
    // A skipped handle still uses up its index, so reports keep matching the caller's list.
    if (!place) continue;
    const std::string shape = shape_text(h);
    const bool point = std::holds_alternative<HandleShape::Point>(h.shape.value);
    auto on_wheel = props.on_wheel;
    handles.push_back(vdom::el(
        "div",
        {vdom::key(fmt::format("{}-{}", shape, i)), vdom::attr("class", shape + " touch-drag no-hold-menu"),
         vdom::attr("style", std::move(*place)), vdom::attr("title", h.title),
         vdom::on("mousedown",
                  [state, i](vdom::Event& e) {
                    if (e.mouse().button != PRIMARY_BUTTON) return;
                    e.stop_propagation();
                    // Keeps the press from starting a text selection. It also suppresses the usual
                    // focus change, which is why the focused element is blurred by script next.
                    e.prevent_default();
                    if (state->document)
                      state->document->eval("if (document.activeElement) document.activeElement.blur();");
                    // Stored before the measurement starts, since measure only writes into a drag
                    // with its own index. The width of 0 holds back moves until then.
                    state->drag = Drag{i};
                    vdom::spawn(measure(state, i));
                  }),
         vdom::on("wheel",
                  [on_wheel, point, i](vdom::Event& e) {
                    e.prevent_default();
                    // The page's scrolling is already prevented at this point, so the wheel does
                    // nothing at all over line handles.
                    if (!point) return;
                    const auto wheel = e.as<vdom::WheelData>();
                    // WebKitGTK reports a notch as its own scroll distance in pixels (86 on our
                    // machines); counted in notches, a notch is one line whatever the engine.
                    if (wheel.wheelDeltaY != 0 && std::isfinite(wheel.wheelDeltaY)) {
                      // wheelDeltaY is positive upwards and deltaY downwards, hence the minus: one
                      // notch up, 120, reports -20, the same sign as the fallback below.
                      on_wheel(i, static_cast<float>(-wheel.wheelDeltaY / NOTCH * LINE_STEP));
                      return;
                    }
                    // Without a usable wheelDeltaY, 3 lines become 60, one page becomes 100 and
                    // pixels pass unchanged.
                    const double scale = wheel.deltaMode == DELTA_LINE   ? LINE_STEP
                                         : wheel.deltaMode == DELTA_PAGE ? PAGE_STEP
                                                                         : 1;
                    on_wheel(i, static_cast<float>(wheel.deltaY * scale));
                  })},
        {vdom::text(h.label)}));
  }
  return vdom::el("div",
                  {vdom::attr("class", "tf-handles"),
                   vdom::on("mounted", [state](vdom::Event& e) { state->layer = e.mounted(); })},
                  std::move(handles));
}

}  // namespace ui::tf_plot
