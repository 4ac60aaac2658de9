#pragma once
// The element tree a component returns: elements, texts, placeholders, fragments and
// component instances. Built with the helpers of "vdom/html.hpp".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace vdom {

using ElementId = std::uint32_t;  // 0 is the page's root element
class Event;
class Scope;

struct Attribute {
  std::string name;
  std::string ns;                    // empty: no name space
  std::optional<std::string> value;  // absent: the attribute is not on the element
  bool always = false;               // written on every render even when unchanged
  bool operator==(const Attribute&) const = default;
};

struct Listener {
  std::string name;  // DOM event name without "on": "click", "mounted", "resize"
  std::function<void(Event&)> handler;
};

struct Node;

// Type-erased component instance: its render function and props. Props are compared by
// value (their operator==), which compares callback props by identity.
struct ComponentDef {
  virtual ~ComponentDef() = default;
  virtual const void* type() const = 0;  // identity of the render function
  virtual bool props_equal(const ComponentDef& other) const = 0;
  virtual Node render() const = 0;
  // A part of its parent (see view() in vdom/html.hpp): its listeners run in the parent's scope.
  virtual bool part_of_parent() const { return false; }
};

struct Node {
  enum class Kind : std::uint8_t { Element, Text, Placeholder, Fragment, Component };
  Kind kind = Kind::Placeholder;
  std::string tag;  // element tag, or the text of a text node
  std::string ns;   // element name space
  std::optional<std::string> key;
  std::vector<Attribute> attrs;
  std::vector<Listener> listeners;
  std::optional<std::string> inner_html;  // raw HTML content; the element has no children then
  std::vector<Node> children;
  std::shared_ptr<ComponentDef> component;

  // Filled when mounted.
  ElementId id = 0;
  Scope* scope = nullptr;
};

}  // namespace vdom
