/*
 * Draws a menu at a wanted point, then corrects its place once the page has told how large it came
 * out. The position signal steers it all: while it holds none a placeholder is drawn, and clearing
 * it closes the menu. When the popup mounts, a coroutine asks the page for the popup's size and
 * visible bounds and stores a shift, which the next render subtracts from the point. A counter
 * shared with that coroutine tells whether its popup is still the current one.
 */
#include "shared-ui/src/components/context_menu.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "shared-ui/src/components/number_text.hpp"
#include "shared-ui/src/components/popup_keys.hpp"
#include "vdom/document.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace shared_ui::components::context_menu {

namespace {

using Shift = vdom::Signal<std::pair<double, double>>;
using Opening = std::shared_ptr<std::uint64_t>;

// Starts from the window and narrows the bounds by each ancestor that clips. Ancestors smaller
// than the popup are skipped, since it could not fit in them anyway. A popup already gone answers
// null, which read_measurement turns down.
constexpr const char* measure_script =
    "const p = document.querySelector('.context-menu-popup'); if (!p) { vexa.send(null); } else { "
    "const r = p.getBoundingClientRect(); let left = 0, top = 0, right = window.innerWidth, bottom = "
    "window.innerHeight; for (let a = p.parentElement; a; a = a.parentElement) { const s = "
    "getComputedStyle(a); "
    "if (s.overflowX === 'visible' && s.overflowY === 'visible') continue; const b = "
    "a.getBoundingClientRect(); "
    "if (b.width < r.width || b.height < r.height) continue; left = Math.max(left, b.left); top = "
    "Math.max(top, "
    "b.top); right = Math.min(right, b.right); bottom = Math.min(bottom, b.bottom); } vexa.send([r.width, "
    "r.height, [left, top, right, bottom]]); }";

// Splits scarce free room evenly: 4 px free gives 2 on each side, 100 px gives the full 6. A popup
// larger than the bounds keeps 6 at its left or top.
double margin(double free) { return free < 0 ? view_margin : std::min(free / 2, view_margin); }

// Gives the popup drawn for one opening the keyboard and measures it; an answer that comes after
// the menu has closed or opened again belongs to another popup and moves nothing.
vdom::Task<void> measure_and_place(Position position, Shift shift, Opening opening, std::uint64_t mine,
                                   double x, double y) {
  auto doc = vdom::document();
  if (!doc) co_return;
  auto answer =
      co_await doc->eval(popup_keys_script(".context-menu-popup", ".context-menu-overlay") + measure_script)
          ->recv();
  // The wait may have outlasted the popup, so the counter and the position are checked again
  // before the shift is touched.
  if (!answer || *opening != mine || !position.peek()) co_return;
  auto measured = read_measurement(*answer);
  if (!measured) co_return;
  shift.set(shift_into_view(x, y, *measured));
}

}  // namespace

bool context_menuProps::operator==(const context_menuProps& o) const {
  // Element trees are not comparable (their listeners are closures): an owner that renders
  // again always renders the menu again.
  (void)o;
  return false;
}

// Expects [width, height, [left, top, right, bottom]]. Each shape check comes before the indexing
// that relies on it, and the values fill Measured in the order of its fields.
std::optional<Measured> read_measurement(const nlohmann::json& a) {
  if (!a.is_array() || a.size() != 3 || !a[0].is_number() || !a[1].is_number()) return std::nullopt;
  const auto& b = a[2];
  if (!b.is_array() || b.size() != 4) return std::nullopt;
  for (const auto& v : b)
    if (!v.is_number()) return std::nullopt;
  return Measured{a[0].get<double>(), a[1].get<double>(), b[0].get<double>(),
                  b[1].get<double>(), b[2].get<double>(), b[3].get<double>()};
}

// The overshoot past the right or bottom edge, but no more than the room on the other side. With
// bounds 0 to 1000, a popup 200 wide at x 950 overshoots 994 by 156 and lands at 794. One 1200
// wide at x 300 moves 294, so its left edge stays visible at 6.
std::pair<double, double> shift_into_view(double x, double y, const Measured& m) {
  const double mx = margin(m.right - m.left - m.width);
  const double my = margin(m.bottom - m.top - m.height);
  const double sx = std::min(std::max(x + m.width - (m.right - mx), 0.0), std::max(x - (m.left + mx), 0.0));
  const double sy = std::min(std::max(y + m.height - (m.bottom - my), 0.0), std::max(y - (m.top + my), 0.0));
  return {sx, sy};
}

vdom::Node context_menu(const context_menuProps& p) {
  auto shift = vdom::use_signal(std::pair<double, double>{0, 0});
  Opening opening = vdom::use_hook<Opening>([] { return std::make_shared<std::uint64_t>(0); });
  // Without this reset the next opening would first be drawn with the last one's shift.
  vdom::use_effect([position = p.position, shift] {
    if (!position()) shift.set({0, 0});
  });
  // Reading here makes the menu render again when the position changes. The hooks stand above the
  // early return so that they run in the same order whether it is open or closed.
  const auto& at = p.position.read();
  if (!at) return vdom::placeholder();
  const auto [x, y] = *at;
  const auto [sx, sy] = shift();
  Position position = p.position;
  return vdom::el(
      "div",
      {vdom::attr("class", "context-menu-overlay"),
       vdom::on("click",
                [position](vdom::Event& e) {
                  e.stop_propagation();
                  position.set(std::nullopt);
                }),
       vdom::on("contextmenu",
                [position](vdom::Event& e) {
                  e.stop_propagation();
                  e.prevent_default();
                  position.set(std::nullopt);
                })},
      {vdom::el(
          "div",
          {vdom::attr("class", "context-menu-popup"), vdom::attr("role", "menu"),
           vdom::attr("aria-label", p.name.empty() ? std::nullopt : std::optional(p.name)),
           vdom::attr("style", fmt::format("left: {}px; top: {}px;", shortest(x - sx), shortest(y - sy))),
           vdom::on("mounted",
                    [position, shift, opening, x, y](vdom::Event&) {
                      // Raising the counter gives this popup its own number and outdates
                      // measurements still under way.
                      vdom::spawn(measure_and_place(position, shift, opening, ++*opening, x, y));
                    }),
           vdom::on("click",
                    [position](vdom::Event& e) {
                      // The popup lies inside the overlay, so the click is stopped here and closes
                      // the menu once.
                      e.stop_propagation();
                      position.set(std::nullopt);
                    }),
           vdom::on("contextmenu",
                    [](vdom::Event& e) {
                      // A right click on the menu itself leaves it open and brings up no browser
                      // menu.
                      e.stop_propagation();
                      e.prevent_default();
                    })},
          {p.children})});
}

vdom::Node context_menu_item(const context_menu_itemProps& p) {
  // An on/off entry starts with its mark, a tick and a space while on and four spaces while off;
  // the mark stands in a column of its own width, so the names line up in both states.
  static constexpr std::string_view MARKS[] = {"\u2713 ", "    "};
  std::vector<vdom::Node> label{vdom::text(p.label)};
  for (const std::string_view mark : MARKS)
    if (p.label.starts_with(mark)) {
      // Both marks are four bytes long in UTF-8, and the cut is made in bytes: a ticked "Loop"
      // becomes the mark's span followed by "Loop".
      label = {vdom::el("span", {vdom::attr("class", "mark")}, {vdom::text(std::string(mark))}),
               vdom::text(p.label.substr(mark.size()))};
      break;
    }
  return vdom::el(
      "div",
      {vdom::attr("class", "context-menu-item"), vdom::attr("role", "menuitem"), vdom::attr("tabindex", "-1"),
       vdom::on("click", [cb = p.onclick](vdom::Event& e) { cb(e); })},
      {vdom::el("div", {vdom::attr("class", "label")}, std::move(label))});
}

}  // namespace shared_ui::components::context_menu
