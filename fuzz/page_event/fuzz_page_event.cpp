// Reads arbitrary bytes as an event record from the page: a record that reads must write
// and read back to the same record, every typed view of its data must decode, and it must
// dispatch through a small tree whose listeners read those views.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vdom/event.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace fz {

[[noreturn]] void die(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n%s\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

void read_every_view(vdom::Event& e) {
  (void)e.mouse();
  (void)e.pointer();
  (void)e.keyboard();
  (void)e.form();
  (void)e.as<vdom::WheelData>();
  (void)e.as<vdom::ScrollData>();
  (void)e.as<vdom::ResizeData>();
}

vdom::Listener listen(std::string name, bool stop) {
  return vdom::on(std::move(name), [stop](vdom::Event& e) {
    read_every_view(e);
    if (stop) e.stop_propagation();
    e.prevent_default();
  });
}

// Nested elements listening to the usual names, one of them stopping propagation.
vdom::Node tree() {
  using vdom::el;
  return el(
      "form", {listen("submit", false), listen("input", false), listen("click", false)},
      {el("div", {listen("click", true), listen("scroll", false), listen("resize", false)},
          {el("input", {listen("input", false), listen("keydown", false), listen("wheel", false)}),
           el("button", {listen("pointerdown", false), listen("mounted", false)}, {vdom::text("b")})})});
}

struct Page {
  vdom::VirtualClock clock;
  vdom::Executor executor{clock};
  vdom::Runtime runtime{executor, vdom::component(tree)};
  Page() { (void)runtime.render(); }
};

}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fz::Page page;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto record = vdom::parse_event(input);
  if (!record) return 0;
  const std::string written = vdom::to_json(*record);
  auto again = vdom::parse_event(written);
  if (!again) fz::die("written record does not read", written, again.error());
  if (again->name != record->name || again->element != record->element || again->bubbles != record->bubbles ||
      again->data != record->data)
    fz::die("record changed", written, vdom::to_json(*again));
  // Aim at an element of the tree (ids 1 to the element count) as often as not.
  if (record->element != 0) record->element = 1 + record->element % (page.runtime.element_count() + 1);
  (void)page.runtime.handle_event(*record);
  return 0;
}
