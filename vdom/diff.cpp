// Mounting, diffing and removal of element trees, written as edit operations.
#include <algorithm>
#include <unordered_map>

#include "vdom/runtime.hpp"

namespace vdom {

namespace {

// Turns node trees into edit operations in out_: mount writes a new tree, diff the changes from an
// old tree to a new one, remove the withdrawal of one. Functions that create or push nodes return
// how many roots they wrote, and the caller puts that count into the operation that places them.
// Where two nodes match in kind, key and tag or component type, diff passes the old id or scope on
// to the new node; otherwise it mounts the new node and removes the old.
bool same_slot(const Node& a, const Node& b) {
  if (a.kind != b.kind || a.key != b.key) return false;
  switch (a.kind) {
    case Node::Kind::Element:
      return a.tag == b.tag && a.ns == b.ns;
    case Node::Kind::Component:
      return a.component->type() == b.component->type();
    default:
      return true;
  }
}

// Looks only at the first entries, up to before: the current index asks whether an earlier
// listener had this name, the full size asks about the whole list.
bool has_listener(const Node& n, const std::string& name, std::size_t before) {
  for (std::size_t i = 0; i < before; ++i)
    if (n.listeners[i].name == name) return true;
  return false;
}

const Attribute* find_attr(const Node& n, const Attribute& a) {
  for (auto& o : n.attrs)
    if (o.name == a.name && o.ns == a.ns) return &o;
  return nullptr;
}

// Positions (in new order) of the longest increasing run of old indices; those nodes stay.
std::vector<bool> longest_increasing(const std::vector<std::ptrdiff_t>& src) {
  std::vector<bool> keep(src.size(), false);
  std::vector<std::size_t> tails;  // positions in src
  std::vector<std::ptrdiff_t> prev(src.size(), -1);
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (src[i] < 0) continue;
    // tails[L] is the position that ends a run of L + 1 nodes with the smallest old index so far.
    // For src {3, 0, 1, 2} the 0 replaces the 3, then 1 and 2 extend the run, so positions 1 to 3
    // are kept.
    auto it = std::lower_bound(tails.begin(), tails.end(), src[i],
                               [&](std::size_t pos, std::ptrdiff_t v) { return src[pos] < v; });
    if (it != tails.begin()) prev[i] = static_cast<std::ptrdiff_t>(*(it - 1));
    if (it == tails.end())
      tails.push_back(i);
    else
      *it = i;
  }
  if (tails.empty()) return keep;
  // tails can mix positions of different runs, so the run is read back through prev until -1.
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(tails.back()); i >= 0; i = prev[i]) keep[i] = true;
  return keep;
}

}  // namespace

void Runtime::emit_element(const Node& n) {
  if (n.ns.empty()) {
    out_.code(op::create_element);
    out_.number(n.id);
    out_.string(n.tag);
  } else {
    out_.code(op::create_element_ns);
    out_.number(n.id);
    out_.string(n.tag);
    out_.string(n.ns);
  }
  for (auto& a : n.attrs) {
    // An attribute without a value counts as absent, here and in diff_element.
    if (!a.value) continue;
    if (a.ns.empty()) {
      out_.code(op::set_attribute);
      out_.number(n.id);
      out_.string(a.name);
    } else {
      out_.code(op::set_attribute_ns);
      out_.number(n.id);
      out_.string(a.name);
      out_.string(a.ns);
    }
    out_.string(*a.value);
  }
  if (n.inner_html) {
    out_.code(op::set_inner_html);
    out_.number(n.id);
    out_.string(*n.inner_html);
  }
  for (std::size_t i = 0; i < n.listeners.size(); ++i) {
    if (has_listener(n, n.listeners[i].name, i)) continue;
    out_.code(op::new_listener);
    out_.number(n.id);
    out_.string(n.listeners[i].name);
  }
}

std::uint32_t Runtime::mount(Node& n, ElementId parent, Scope* owner) {
  switch (n.kind) {
    case Node::Kind::Element: {
      // The element is written before its children because append_children names no parent, only a
      // count of roots. A text and a fragment of two texts give 1 + 2 = 3.
      n.id = next_id_++;
      elements_[n.id] = {&n, parent, owner};
      emit_element(n);
      std::uint32_t count = 0;
      for (auto& c : n.children) count += mount(c, n.id, owner);
      if (count) {
        out_.code(op::append_children);
        out_.number(count);
      }
      return 1;
    }
    case Node::Kind::Text:
      n.id = next_id_++;
      elements_[n.id] = {&n, parent, owner};
      out_.code(op::create_text);
      out_.number(n.id);
      out_.string(n.tag);
      return 1;
    case Node::Kind::Placeholder:
      n.id = next_id_++;
      elements_[n.id] = {&n, parent, owner};
      out_.code(op::create_placeholder);
      out_.number(n.id);
      return 1;
    case Node::Kind::Fragment: {
      std::uint32_t count = 0;
      for (auto& c : n.children) count += mount(c, parent, owner);
      return count;
    }
    case Node::Kind::Component: {
      auto scope = std::make_unique<Scope>(*this, owner, parent, n.component);
      Scope* s = scope.get();
      scopes_.emplace(s, std::move(scope));
      n.scope = s;
      // The rendered node gets its place on the heap before it is mounted, because mount stores
      // node addresses in elements_.
      s->rendered_ = std::make_unique<Node>(run_render(*s));
      return mount(*s->rendered_, parent, s);
    }
  }
  return 0;
}

// Writes a mounted tree again under the ids it already has: no component renders and elements_
// stays as it is.
std::uint32_t Runtime::replay(Node& n) {
  switch (n.kind) {
    case Node::Kind::Element: {
      emit_element(n);
      std::uint32_t count = 0;
      for (auto& c : n.children) count += replay(c);
      if (count) {
        out_.code(op::append_children);
        out_.number(count);
      }
      return 1;
    }
    case Node::Kind::Text:
      out_.code(op::create_text);
      out_.number(n.id);
      out_.string(n.tag);
      return 1;
    case Node::Kind::Placeholder:
      out_.code(op::create_placeholder);
      out_.number(n.id);
      return 1;
    case Node::Kind::Fragment: {
      std::uint32_t count = 0;
      for (auto& c : n.children) count += replay(c);
      return count;
    }
    case Node::Kind::Component:
      return replay(*n.scope->rendered_);
  }
  return 0;
}

// Gives the anchor for inserting in front of n. A fragment needs at least one child and a
// component its scope, so an old node whose scope diff has passed on must not be asked.
ElementId Runtime::first_root(const Node& n) const {
  switch (n.kind) {
    case Node::Kind::Fragment:
      return first_root(n.children.front());
    case Node::Kind::Component:
      return first_root(*n.scope->rendered_);
    default:
      return n.id;
  }
}

ElementId Runtime::last_root(const Node& n) const {
  switch (n.kind) {
    case Node::Kind::Fragment:
      return last_root(n.children.back());
    case Node::Kind::Component:
      return last_root(*n.scope->rendered_);
    default:
      return n.id;
  }
}

std::uint32_t Runtime::push_roots(Node& n) {
  switch (n.kind) {
    case Node::Kind::Fragment: {
      std::uint32_t count = 0;
      for (auto& c : n.children) count += push_roots(c);
      return count;
    }
    case Node::Kind::Component:
      return push_roots(*n.scope->rendered_);
    default:
      out_.code(op::push);
      out_.number(n.id);
      return 1;
  }
}

void Runtime::remove_roots(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Fragment:
      for (auto& c : n.children) remove_roots(c);
      break;
    case Node::Kind::Component:
      remove_roots(*n.scope->rendered_);
      break;
    default:
      out_.code(op::remove);
      out_.number(n.id);
  }
}

void Runtime::remove(Node& n) {
  // Operations come first: remove_roots reaches a component's roots through its scope, which
  // unmount destroys.
  remove_roots(n);
  unmount(n);
}

void Runtime::unmount(Node& n) {
  switch (n.kind) {
    case Node::Kind::Element:
      elements_.erase(n.id);
      for (auto& c : n.children) unmount(c);
      break;
    case Node::Kind::Text:
    case Node::Kind::Placeholder:
      elements_.erase(n.id);
      break;
    case Node::Kind::Fragment:
      for (auto& c : n.children) unmount(c);
      break;
    case Node::Kind::Component:
      // The scope is null once diff has passed it to a new node, so unmounting the old node leaves
      // the live component alone.
      if (n.scope) destroy_scope(std::exchange(n.scope, nullptr));
      break;
  }
}

void Runtime::replace(Node& old, Node& neu, ElementId parent, Scope* owner) {
  // The old node goes only after the insertion, since insert_before needs an anchor that is still
  // in place.
  ElementId anchor = first_root(old);
  std::uint32_t count = mount(neu, parent, owner);
  out_.code(op::insert_before);
  out_.number(anchor);
  out_.number(count);
  remove(old);
}

void Runtime::diff(Node& old, Node& neu, ElementId parent, Scope* owner) {
  if (!same_slot(old, neu)) {
    replace(old, neu, parent, owner);
    return;
  }
  switch (neu.kind) {
    case Node::Kind::Text:
      neu.id = old.id;
      // elements_ holds node addresses, so even unchanged text must be repointed from the old tree
      // to the new one.
      elements_[neu.id] = {&neu, parent, owner};
      if (old.tag != neu.tag) {
        out_.code(op::set_text);
        out_.number(neu.id);
        out_.string(neu.tag);
      }
      break;
    case Node::Kind::Placeholder:
      neu.id = old.id;
      elements_[neu.id] = {&neu, parent, owner};
      break;
    case Node::Kind::Element:
      neu.id = old.id;
      elements_[neu.id] = {&neu, parent, owner};
      diff_element(old, neu, owner);
      break;
    case Node::Kind::Fragment:
      diff_children(old.children, neu.children, parent, owner, false);
      break;
    case Node::Kind::Component: {
      // The live scope moves to the new node, so the component survives a render of its parent.
      // Equal props leave def_ alone, but a dirty scope still renders; changed props and the dirty
      // mark together cause one render here, not two.
      Scope* s = std::exchange(old.scope, nullptr);
      neu.scope = s;
      if (!s->def_->props_equal(*neu.component)) {
        s->def_ = neu.component;
        rerender(*s);
      } else if (s->dirty_) {
        rerender(*s);
      }
      break;
    }
  }
}

void Runtime::diff_element(Node& old, Node& neu, Scope* owner) {
  const ElementId id = neu.id;
  for (auto& a : neu.attrs) {
    const Attribute* o = find_attr(old, a);
    bool had = o && o->value;
    if (!a.value) {
      if (had) {
        out_.code(a.ns.empty() ? op::remove_attribute : op::remove_attribute_ns);
        out_.number(id);
        out_.string(a.name);
        if (!a.ns.empty()) out_.string(a.ns);
      }
      continue;
    }
    // An attribute marked always is written even when both trees agree on its value.
    if (had && *o->value == *a.value && !a.always) continue;
    out_.code(a.ns.empty() ? op::set_attribute : op::set_attribute_ns);
    out_.number(id);
    out_.string(a.name);
    if (!a.ns.empty()) out_.string(a.ns);
    out_.string(*a.value);
  }
  for (auto& o : old.attrs) {
    // Attributes the new node lists without a value were handled by the loop above; this one
    // covers those it no longer lists.
    if (!o.value || find_attr(neu, o)) continue;
    out_.code(o.ns.empty() ? op::remove_attribute : op::remove_attribute_ns);
    out_.number(id);
    out_.string(o.name);
    if (!o.ns.empty()) out_.string(o.ns);
  }

  for (std::size_t i = 0; i < neu.listeners.size(); ++i) {
    auto& name = neu.listeners[i].name;
    // Only names are compared: going from two listeners of one name to one writes nothing, going
    // to none writes a single remove_listener.
    if (has_listener(neu, name, i) || has_listener(old, name, old.listeners.size())) continue;
    out_.code(op::new_listener);
    out_.number(id);
    out_.string(name);
  }
  for (std::size_t i = 0; i < old.listeners.size(); ++i) {
    auto& name = old.listeners[i].name;
    if (has_listener(old, name, i) || has_listener(neu, name, neu.listeners.size())) continue;
    out_.code(op::remove_listener);
    out_.number(id);
    out_.string(name);
  }

  if (neu.inner_html) {
    for (auto& c : old.children) remove(c);
    if (old.inner_html != neu.inner_html) {
      out_.code(op::set_inner_html);
      out_.number(id);
      out_.string(*neu.inner_html);
    }
    return;
  }
  // Content made from the old markup has no nodes or ids in the tree, so it is cleared as a whole
  // before children are placed.
  if (old.inner_html) {
    out_.code(op::set_inner_html);
    out_.number(id);
    out_.string("");
  }
  diff_children(old.children, neu.children, id, owner, true);
}

void Runtime::diff_children(std::vector<Node>& old, std::vector<Node>& neu, ElementId parent, Scope* owner,
                            bool direct) {
  auto all_keyed = [](const std::vector<Node>& v) {
    return std::all_of(v.begin(), v.end(), [](const Node& n) { return n.key.has_value(); });
  };
  // The keyed way appends to parent when it has no anchor, which is wrong for a fragment with
  // siblings after it, hence direct. An empty list passes all_keyed, so filling or emptying a
  // keyed list goes this way too.
  if (direct && !(old.empty() && neu.empty()) && all_keyed(old) && all_keyed(neu)) {
    diff_keyed(old, neu, parent, owner);
    return;
  }
  const std::size_t common = std::min(old.size(), neu.size());
  for (std::size_t i = 0; i < common; ++i) diff(old[i], neu[i], parent, owner);
  if (neu.size() > common) {
    std::uint32_t count = 0;
    for (std::size_t i = common; i < neu.size(); ++i) count += mount(neu[i], parent, owner);
    if (common > 0) {
      out_.code(op::insert_after);
      // Taken from the new list, because the old node at this position may just have been
      // replaced.
      out_.number(last_root(neu[common - 1]));
    } else {
      // Only an element's own child list can be empty (an empty fragment is a placeholder).
      out_.code(op::append_to);
      out_.number(parent);
    }
    out_.number(count);
  }
  for (std::size_t i = common; i < old.size(); ++i) remove(old[i]);
}

void Runtime::diff_keyed(std::vector<Node>& old, std::vector<Node>& neu, ElementId parent, Scope* owner) {
  std::unordered_map<std::string_view, std::size_t> by_key;
  by_key.reserve(old.size());
  for (std::size_t j = 0; j < old.size(); ++j) by_key.emplace(*old[j].key, j);  // first of equal keys wins

  std::vector<std::ptrdiff_t> src(neu.size(), -1);
  std::vector<bool> used(old.size(), false);
  for (std::size_t i = 0; i < neu.size(); ++i) {
    auto it = by_key.find(*neu[i].key);
    // An old node is matched once: a second new node with the same key keeps -1 and is mounted
    // afresh, as is one whose tag or component type changed.
    if (it == by_key.end() || used[it->second] || !same_slot(old[it->second], neu[i])) continue;
    src[i] = static_cast<std::ptrdiff_t>(it->second);
    used[it->second] = true;
    diff(old[it->second], neu[i], parent, owner);
  }
  for (std::size_t j = 0; j < old.size(); ++j)
    if (!used[j]) remove(old[j]);

  const auto stay = longest_increasing(src);
  ElementId anchor = 0;
  // Goes from last to first so that each anchor already stands in its final position; anchor 0
  // means nothing lies to the right. Old A B C D and new D A B C give src {3, 0, 1, 2}: C, B and A
  // stay, then D is pushed and inserted before A.
  for (std::size_t k = neu.size(); k-- > 0;) {
    std::uint32_t count = 0;
    if (src[k] < 0)
      count = mount(neu[k], parent, owner);
    else if (!stay[k])
      count = push_roots(neu[k]);
    if (count) {
      if (anchor) {
        out_.code(op::insert_before);
        out_.number(anchor);
      } else {
        out_.code(op::append_to);
        out_.number(parent);
      }
      out_.number(count);
    }
    anchor = first_root(neu[k]);
  }
}

}  // namespace vdom
