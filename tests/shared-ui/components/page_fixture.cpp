// The components with a real page on the other end: run by components_page.mjs, which
// answers over standard input and output, one JSON line each:
//   fixture -> page  {"eval": script}         page -> fixture  {"sent": [values], "result": value}
//   fixture -> page  {"rect": css selector}    page -> fixture  {"rect": [x, y, width, height]}
//   fixture -> page  {"ready": {...}}          page -> fixture  {"event": name, "data": {...}} ... {"end":
//   true} fixture -> page  {"fired": name} after each event, and {"done": {...}} at the end.
// Usage: page_fixture tooltip [hint] | dropdown | menu <x> <y> | stepper | text-input
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/context_menu.hpp"
#include "shared-ui/src/components/dropdown.hpp"
#include "shared-ui/src/components/stepper.hpp"
#include "shared-ui/src/components/text_input.hpp"
#include "shared-ui/src/components/tooltip.hpp"
#include "tests/support/still_element.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using nlohmann::json;
using namespace shared_ui::components;

// One exchange: writes a line and blocks until the page's line arrives. Elements and scripts both
// go through here, so questions and answers stay strictly paired. If the input ends first, the
// process exits with 2.
json ask(const json& message) {
  // endl also flushes; a line left in the buffer would keep both sides waiting for each other.
  std::cout << message.dump() << std::endl;
  std::string line;
  if (!std::getline(std::cin, line)) std::exit(2);
  return json::parse(line);
}

// An element whose rectangle the page measures on the element the selector names.
class PageElement final : public test_support::StillElement {
 public:
  PageElement(vdom::ElementId id, std::string selector) : id_(id), selector_(std::move(selector)) {}
  vdom::ElementId id() const override { return id_; }
  vdom::Task<std::expected<vdom::Rect, std::string>> get_client_rect() override {
    // Nothing is awaited here: ask blocks, so the rectangle is known before the coroutine returns.
    json a = ask({{"rect", selector_}});
    if (!a.contains("rect")) co_return std::unexpected("Failed to query the element");
    auto r = a["rect"];
    co_return vdom::Rect{r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
  }

 private:
  vdom::ElementId id_;
  std::string selector_;
};

// Every script goes to the page; what it sends and returns comes back to the component.
void connect(vdom::TestHarness& h, std::map<std::string, std::string> selector_of_class) {
  // Must be installed before the first settle, since mounting may already run scripts.
  h.page->on_eval = [](std::size_t, vdom::TestPage::Script& s) {
    json a = ask({{"eval", s.text}});
    // The sent values are handed over before the result, so the component has its messages by the
    // time the script completes.
    for (auto& v : a.value("sent", json::array())) s.to_native->send(v);
    // The key's presence counts, not its value: {"result": null} still completes the script.
    if (a.contains("result"))
      s.result->send(a["result"]);
    else
      s.result.reset();  // the script failed: its completion never comes
  };
  // The harness is captured by reference and must stay at its address; the selector map is copied,
  // as the caller's is a temporary.
  h.runtime.set_element_factory([&h, selector_of_class](vdom::ElementId id) {
    // The class is read when the element object is made and must match a key in full, including
    // the spaces of empty slots. Any other element asks for "#none".
    auto cls = h.doc.attribute(id, "class").value_or("");
    auto it = selector_of_class.find(cls);
    return std::make_shared<PageElement>(id, it == selector_of_class.end() ? "#none" : it->second);
  });
}

// The style of the element with this class; null when there is none.
json style_of(vdom::TestHarness& h, const std::string& cls) {
  auto id = h.doc.find("class", cls);
  auto style = id ? h.doc.attribute(*id, "style") : std::nullopt;
  return style ? json(*style) : json();
}

// main may replace this before the scenario starts; the root component reads it while rendering.
std::string hint_text = "Run (Space)";

// The button and the global tooltip are siblings, so the hint travels from one to the other
// through the store in the root context.
vdom::Node hinted_root() {
  return vdom::el("div", {},
                  {vdom::component(button::default_button, button::default_buttonProps::builder()
                                                               .hint(hint_text)
                                                               .class_("hinted")
                                                               .onclick([](vdom::Event&) {})
                                                               .build()),
                   vdom::component(tooltip::global_tooltip)});
}

int tooltip_scenario() {
  vdom::TestHarness h(vdom::component(hinted_root));
  h.runtime.provide_root_context(tooltip::TooltipStore());
  // This is the button's class with its toggled, type and fill slots empty, which explains the
  // three spaces before "hint" and the two after it. The second entry lets the tooltip itself be
  // measured.
  connect(h, {{"button horizontal   hint  hinted", "#hinted"}, {"tooltip", ".tooltip"}});
  h.settle();
  h.fire(*h.doc.find("class", "button horizontal   hint  hinted"), "pointerenter", {{"pointerType", "mouse"}},
         false);
  auto tip = *h.doc.find("class", "tooltip");
  std::cout << json{{"done", {{"style", *h.doc.attribute(tip, "style")}, {"text", h.doc.text(tip)}}}}
            << std::endl;
  return 0;
}

vdom::Node dropdown_root() {
  return vdom::el("div", {},
                  {vdom::component(dropdown::dropdown, dropdown::dropdownProps::builder()
                                                           .options({{"a", "Alpha"}, {"b", "Beta"}})
                                                           .value("a")
                                                           .onchange([](dropdown::Choice) {})
                                                           .build()),
                   vdom::component(dropdown::global_dropdown)});
}

// The click makes the component ask the page for what it needs to place the list. If no list
// opened, the style in the final line is null.
int dropdown_scenario() {
  vdom::TestHarness h(vdom::component(dropdown_root));
  h.runtime.provide_root_context(dropdown::OpenDropdownSignal());
  // The trailing space belongs to the class of a dropdown without fill.
  connect(h, {{"dropdown-container dropdown no-min-width ", "#anchor"}});
  h.settle();
  h.fire(*h.doc.find("class", "button horizontal     "), "click");
  std::cout << json{{"done", {{"style", style_of(h, "dropdown-content dropdown-global")}}}} << std::endl;
  return 0;
}

// Hands the scenario's local position to the root component, which takes no arguments.
context_menu::Position* menu_at = nullptr;
vdom::Node menu_root() {
  return vdom::component(context_menu::context_menu,
                         context_menu::context_menuProps{
                             *menu_at, vdom::component(context_menu::context_menu_item,
                                                       context_menu::context_menu_itemProps{"Rename", {}}),
                             {}});
}

int menu_scenario(double x, double y) {
  context_menu::Position at;
  menu_at = &at;
  vdom::TestHarness h(vdom::component(menu_root));
  // No selectors are given: the menu's measurement comes from its script, not from an element's
  // rectangle.
  connect(h, {});
  h.settle();
  // The menu is mounted closed and opened only now. The settle after it runs the measuring script
  // and applies the answer, so the style printed below is the final one.
  at.set(std::pair{x, y});
  h.settle();
  std::cout << json{{"done", {{"style", style_of(h, "context-menu-popup")}}}} << std::endl;
  return 0;
}

// Plays the parent that owns the stepper's value and records each change reported to it.
struct StepperOwner {
  vdom::Signal<double> value{5};
  std::vector<double> reported;
};
StepperOwner* stepper_owner = nullptr;
vdom::Node stepper_root() {
  // Reading the signal while rendering ties the stepper to its owner: onchange sets it, and the
  // next render passes the new value back in.
  return vdom::component(stepper::default_stepper, stepper::default_stepperProps::builder()
                                                       .value(stepper_owner->value())
                                                       .step(1)
                                                       .decimals(1)
                                                       .onchange([](double v) {
                                                         stepper_owner->reported.push_back(v);
                                                         stepper_owner->value.set(v);
                                                       })
                                                       .build());
}

// The page forwards the field's events; the stepper answers with its scripts.
int stepper_scenario() {
  // Declared before the harness so that it outlives the components that use it through the
  // pointer.
  StepperOwner owner;
  stepper_owner = &owner;
  vdom::TestHarness h(vdom::component(stepper_root));
  connect(h, {});
  h.settle();
  auto input = *h.doc.find("class", "stepper");
  // Tells the page the field's id and starting value before any event is sent.
  std::cout << json{{"ready",
                     {{"id", *h.doc.attribute(input, "id")}, {"value", *h.doc.attribute(input, "value")}}}}
            << std::endl;
  // Scripts run by an event read their answers from this same input, so the page must answer each
  // one before it sends the next event. The "fired" line marks the point where that is allowed
  // again. The loop ends at {"end": true} or when the input closes.
  for (std::string line; std::getline(std::cin, line);) {
    json m = json::parse(line);
    if (m.contains("end")) break;
    // An event without "data" is fired with an empty object.
    h.fire(input, m["event"].get<std::string>(), m.value("data", json::object()));
    std::cout << json{{"fired", m["event"]}} << std::endl;
  }
  std::cout << json{{"done", {{"reported", owner.reported}}}} << std::endl;
  return 0;
}

// The text field's scripts for a field with the id "field".
int text_input_scripts() {
  namespace ti = text_input;
  // Builds four entries, typing, typing_sync, committed and committed_sync, each with the script
  // for v1 and for v2, so that one value can follow another in the same mode.
  json outside = json::object();
  for (bool committed : {false, true})
    for (bool sync : {false, true})
      outside[std::string(committed ? "committed" : "typing") + (sync ? "_sync" : "")] = {
          {"v1", ti::outside_value_script("field", false, committed, "v1", sync)},
          {"v2", ti::outside_value_script("field", false, committed, "v2", sync)}};
  // No component is mounted here; the scripts are only printed, as text.
  std::cout << json{{"done",
                     {{"typing", ti::typing_time_script("field")},
                      {"focus_out", ti::focus_out_script("field", "owner", true)},
                      {"outside", outside}}}}
            << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "tooltip") {
    // The hint is taken only when it is the single extra argument; otherwise the default stays.
    if (argc == 3) hint_text = argv[2];
    return tooltip_scenario();
  }
  if (scenario == "dropdown") return dropdown_scenario();
  // Without exactly two coordinates this falls through to the usage and exit code 1. A coordinate
  // that is not a number makes stod throw.
  if (scenario == "menu" && argc == 4) return menu_scenario(std::stod(argv[2]), std::stod(argv[3]));
  if (scenario == "stepper") return stepper_scenario();
  if (scenario == "text-input") return text_input_scripts();
  std::cerr << "usage: page_fixture tooltip [hint] | dropdown | menu <x> <y> | stepper | text-input\n";
  return 1;
}
