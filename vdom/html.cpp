/*
 * Turns builder arguments into Node values, moving strings and child lists into the node. el and
 * svg share one helper and differ only in the name space they pass. A component node holds just
 * its definition; the function behind it runs later, when render() is called.
 */
#include "vdom/html.hpp"

namespace vdom {

namespace {

// Sorts the mixed props by type into the node's fields. Attributes and listeners keep their order;
// with two keys the last one wins.
Node element(std::string tag, std::string ns, std::vector<Prop> props, std::vector<Node> children) {
  Node n;
  n.kind = Node::Kind::Element;
  n.tag = std::move(tag);
  n.ns = std::move(ns);
  for (auto& p : props) {
    if (auto* a = std::get_if<Attribute>(&p))
      n.attrs.push_back(std::move(*a));
    else if (auto* l = std::get_if<Listener>(&p))
      n.listeners.push_back(std::move(*l));
    else if (auto* k = std::get_if<KeyProp>(&p))
      n.key = std::move(k->key);
    else if (auto* h = std::get_if<InnerHtmlProp>(&p))
      n.inner_html = std::move(h->html);
  }
  // An empty inner_html still counts as set, so the children are dropped then too.
  if (!n.inner_html) n.children = std::move(children);
  return n;
}

struct PlainComponent final : ComponentDef {
  Node (*fn)();
  explicit PlainComponent(Node (*f)()) : fn(f) {}
  const void* type() const override { return reinterpret_cast<const void*>(fn); }
  bool props_equal(const ComponentDef&) const override { return true; }
  Node render() const override { return fn(); }
};

}  // namespace

Node el(std::string tag, std::vector<Prop> props, std::vector<Node> children) {
  return element(std::move(tag), {}, std::move(props), std::move(children));
}

Node svg(std::string tag, std::vector<Prop> props, std::vector<Node> children) {
  return element(std::move(tag), std::string(svg_ns), std::move(props), std::move(children));
}

Node text(std::string t) {
  Node n;
  n.kind = Node::Kind::Text;
  n.tag = std::move(t);
  return n;
}

Node placeholder() { return Node{}; }

Node fragment(std::vector<Node> children) {
  if (children.empty()) return placeholder();
  Node n;
  n.kind = Node::Kind::Fragment;
  n.children = std::move(children);
  return n;
}

Node component(Node (*fn)()) {
  Node n;
  n.kind = Node::Kind::Component;
  n.component = std::make_shared<PlainComponent>(fn);
  return n;
}

}  // namespace vdom
