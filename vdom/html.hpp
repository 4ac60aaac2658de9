#pragma once
// Builders for element trees:
//   el("div", {attr("class", "row"), on("click", [](vdom::Event& e) { ... })},
//      {text("hello"), component(button, ButtonProps{...})})
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vdom/node.hpp"

namespace vdom {

struct KeyProp {
  std::string key;
};
struct InnerHtmlProp {
  std::string html;
};
using Prop = std::variant<Attribute, Listener, KeyProp, InnerHtmlProp>;

inline constexpr std::string_view svg_ns = "http://www.w3.org/2000/svg";

inline Attribute attr(std::string name, std::string value) {
  return Attribute{std::move(name), {}, std::move(value), false};
}
inline Attribute attr(std::string name, const char* value) {
  return attr(std::move(name), std::string(value));
}
// A boolean attribute: present (with the text "true") when set, absent otherwise.
inline Attribute attr(std::string name, bool on) {
  return Attribute{std::move(name), {}, on ? std::optional<std::string>("true") : std::nullopt, false};
}
// Present only when the value is given.
inline Attribute attr(std::string name, std::optional<std::string> value) {
  return Attribute{std::move(name), {}, std::move(value), false};
}
// Written on every render, even when its text did not change (for example an input's
// value after the user moved it).
inline Attribute attr_always(std::string name, std::string value) {
  return Attribute{std::move(name), {}, std::move(value), true};
}
inline Attribute attr_ns(std::string name, std::string ns, std::string value) {
  return Attribute{std::move(name), std::move(ns), std::move(value), false};
}
// WebKit's accessibility tree leaves out a span laid out as a block (a flex or grid item), text
// and all, unless the span states its role: this is the role a span has anyway.
inline Attribute span_role() { return attr("role", "generic"); }
template <class F>
Listener on(std::string name, F&& handler) {
  return Listener{std::move(name), std::forward<F>(handler)};
}
inline KeyProp key(std::string k) { return KeyProp{std::move(k)}; }
inline InnerHtmlProp inner_html(std::string html) { return InnerHtmlProp{std::move(html)}; }

Node el(std::string tag, std::vector<Prop> props = {}, std::vector<Node> children = {});
Node svg(std::string tag, std::vector<Prop> props = {}, std::vector<Node> children = {});
Node text(std::string t);
Node placeholder();
// Several sibling nodes in one slot; an empty fragment is a placeholder.
Node fragment(std::vector<Node> children);
inline Node keyed(std::string k, Node n) {
  n.key = std::move(k);
  return n;
}

template <class P>
struct ComponentImpl final : ComponentDef {
  using Fn = Node (*)(const P&);
  Fn fn;
  P props;
  bool part = false;
  ComponentImpl(Fn f, P p, bool part_of = false) : fn(f), props(std::move(p)), part(part_of) {}
  const void* type() const override { return reinterpret_cast<const void*>(fn); }
  bool props_equal(const ComponentDef& other) const override {
    return props == static_cast<const ComponentImpl&>(other).props;
  }
  Node render() const override { return fn(props); }
  bool part_of_parent() const override { return part; }
};

struct NoProps {
  bool operator==(const NoProps&) const = default;
};

template <class P>
Node component(Node (*fn)(const P&), P props) {
  Node n;
  n.kind = Node::Kind::Component;
  n.component = std::make_shared<ComponentImpl<P>>(fn, std::move(props));
  return n;
}

Node component(Node (*fn)());

// A part of the component rendering it that renders again only when its props or what it reads
// change, so a large, mostly still part is not rebuilt on every render of its parent. It calls
// no hooks; its listeners run, and the tasks they start live, in the parent's scope, as if the
// parent had rendered the part itself.
template <class P>
Node view(Node (*fn)(const P&), P props) {
  Node n;
  n.kind = Node::Kind::Component;
  n.component = std::make_shared<ComponentImpl<P>>(fn, std::move(props), true);
  return n;
}

}  // namespace vdom
