/*
 * Decodes a binary batch of edits into a tree of nodes, then serialises or queries that tree.
 * apply works as a stack machine: created or pushed nodes go on a stack, and later operations pop
 * them into a parent. The node map owns the nodes while parent and child links are plain pointers,
 * so a removal unlinks a subtree before erasing it from the map. Attributes and live properties
 * are kept apart, and the html output shows the attributes.
 */
#include "vdom/test_document.hpp"

#include <algorithm>
#include <functional>

#include "vdom/format.hpp"

namespace vdom {

struct TestDocument::N {
  enum class Kind { Element, Text, Comment } kind = Kind::Element;
  ElementId id = 0;
  std::string tag, ns, text;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::map<std::string, std::string> props;
  std::optional<std::string> raw;  // inner HTML set as text
  std::vector<N*> children;
  N* parent = nullptr;
  std::set<std::string> listeners;
};

namespace {

bool is_void(const std::string& tag) {
  static const std::set<std::string> v{"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                       "input", "link", "meta", "param", "source", "track", "wbr"};
  return v.contains(tag);
}

void escape(std::string& out, const std::string& s, bool attr) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (attr && c == '"')
      out += "&quot;";
    else if (c == '\xc2' && i + 1 < s.size() && s[i + 1] == '\xa0') {
      out += "&nbsp;";
      // The no-break space takes two bytes in UTF-8, C2 A0, so the second is skipped as well.
      ++i;
    } else
      out += c;
  }
}

// Cursor over the batch. A failure is sticky: failed is not cleared again, so a caller can read
// several operands in a row and test it once.
struct Reader {
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;
  bool failed = false;
  // Seven bits per byte, low group first, with the top bit set while more follow: AC 02 gives 44 +
  // (2 << 7) = 300. Running off the end, or a fifth byte with its top bit still set, fails. The 0
  // returned then is also the root's id, so callers test failed before using the node they looked
  // up.
  std::uint32_t number() {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (pos >= b.size()) {
        failed = true;
        return 0;
      }
      std::uint8_t byte = b[pos++];
      v |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return v;
    }
    failed = true;
    return 0;
  }
  std::string string() {
    std::uint32_t n = number();
    // pos stays within the batch, so the subtraction cannot wrap.
    if (failed || b.size() - pos < n) {
      failed = true;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(b.data() + pos), n);
    pos += n;
    return s;
  }
};

const std::set<std::string> bool_props{"checked", "selected", "indeterminate"};

}  // namespace

TestDocument::TestDocument() {
  // The root has id 0 and no parent; html leaves out its tag and the remove operation refuses it.
  auto root = std::make_unique<N>();
  root->tag = "div";
  nodes_.emplace(0, std::move(root));
}

TestDocument::~TestDocument() = default;

TestDocument::N* TestDocument::get(ElementId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

// A node without a parent, such as the root or one just created, is left as it is. Otherwise the
// node must be in its parent's child list, which insert_at ensures.
void TestDocument::detach(N* n) {
  if (!n->parent) return;
  auto& sib = n->parent->children;
  sib.erase(std::find(sib.begin(), sib.end(), n));
  n->parent = nullptr;
}

// Children go first because erasing the map entry destroys the node and its child list. The
// parent's list is not touched, so callers detach the top node beforehand.
void TestDocument::forget(N* n) {
  for (N* c : n->children) forget(c);
  nodes_.erase(n->id);
}

// Operations take effect as they are read, so when one fails the edits before it stay in place.
// The reported offset is where reading stopped, past the operands already consumed.
std::expected<void, std::string> TestDocument::apply(std::span<const std::uint8_t> batch) {
  Reader r{batch};
  std::vector<N*> stack;
  auto fail = [&](std::string what) { return std::unexpected(what + " at byte " + std::to_string(r.pos)); };
  // A new node belongs to the map from the start but has no parent until a later operation pops it
  // from the stack.
  auto create = [&](N::Kind kind, ElementId id) -> N* {
    auto n = std::make_unique<N>();
    n->kind = kind;
    n->id = id;
    N* p = n.get();
    nodes_[id] = std::move(n);
    stack.push_back(p);
    return p;
  };
  // Takes the top count nodes in the order they were pushed: with p, a, b on the stack and count
  // 2, out is a, b and p remains. Detaching them from their old parents is what lets a pushed
  // existing node move. Too large a count leaves the stack unchanged.
  auto pop = [&](std::uint32_t count, std::vector<N*>& out) {
    if (count > stack.size()) return false;
    out.assign(stack.end() - count, stack.end());
    stack.resize(stack.size() - count);
    for (N* n : out) detach(n);
    return true;
  };
  auto insert_at = [](N* parent, std::size_t at, const std::vector<N*>& ns) {
    for (N* n : ns) n->parent = parent;
    parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), ns.begin(), ns.end());
  };
  // value and the names in bool_props change the property, while the initial_ names set the
  // attribute. So value=x leaves the html unchanged and initial_value=x adds value="x". For the
  // boolean ones, anything but the text false, even an empty string, counts as true.
  auto set_attr = [](N* n, const std::string& name, const std::string& value) {
    if (name == "value")
      n->props["value"] = value;
    else if (bool_props.contains(name))
      n->props[name] = value == "false" ? "false" : "true";
    else {
      std::string real = name;
      if (name == "initial_value")
        real = "value";
      else if (name == "initial_checked")
        real = "checked";
      else if (name == "initial_selected")
        real = "selected";
      auto it = std::find_if(n->attrs.begin(), n->attrs.end(), [&](auto& a) { return a.first == real; });
      if (it != n->attrs.end())
        it->second = value;
      else
        n->attrs.emplace_back(real, value);
    }
  };
  // Mirrors set_attr: a property is reset to empty or false rather than erased, and an initial_
  // name removes the real attribute.
  auto remove_attr = [](N* n, const std::string& name) {
    if (name == "value")
      n->props["value"] = "";
    else if (bool_props.contains(name))
      n->props[name] = "false";
    else {
      std::string real = name == "initial_value"      ? "value"
                         : name == "initial_checked"  ? "checked"
                         : name == "initial_selected" ? "selected"
                                                      : name;
      std::erase_if(n->attrs, [&](auto& a) { return a.first == real; });
    }
  };

  while (true) {
    if (r.pos >= batch.size()) return fail("batch without end");
    std::uint8_t code = batch[r.pos++];
    if (code == op::end_of_batch) {
      if (r.pos != batch.size()) return fail("bytes after the end");
      if (!stack.empty()) return fail("nodes left on the stack");
      return {};
    }
    std::vector<N*> moved;
    switch (code) {
      case op::create_element:
      case op::create_element_ns: {
        ElementId id = r.number();
        std::string tag = r.string();
        std::string ns = code == op::create_element_ns ? r.string() : "";
        if (r.failed) return fail("truncated create");
        if (nodes_.contains(id)) return fail("id in use " + std::to_string(id));
        N* n = create(N::Kind::Element, id);
        n->tag = tag;
        n->ns = ns;
        break;
      }
      case op::create_text: {
        ElementId id = r.number();
        std::string t = r.string();
        if (r.failed) return fail("truncated text");
        if (nodes_.contains(id)) return fail("id in use " + std::to_string(id));
        create(N::Kind::Text, id)->text = t;
        break;
      }
      case op::create_placeholder: {
        ElementId id = r.number();
        if (r.failed) return fail("truncated placeholder");
        if (nodes_.contains(id)) return fail("id in use " + std::to_string(id));
        create(N::Kind::Comment, id);
        break;
      }
      case op::append_children: {
        std::uint32_t count = r.number();
        // The parent is the node left on top once the children are popped, and it stays on the
        // stack.
        if (r.failed || !pop(count, moved) || stack.empty()) return fail("bad append");
        insert_at(stack.back(), stack.back()->children.size(), moved);
        break;
      }
      case op::append_to:
      case op::insert_before:
      case op::insert_after: {
        ElementId id = r.number();
        std::uint32_t count = r.number();
        N* ref = get(id);
        if (r.failed || !ref) return fail("unknown node");
        if (!pop(count, moved)) return fail("stack too short");
        if (code == op::append_to) {
          insert_at(ref, ref->children.size(), moved);
        } else {
          // Read after pop, which detaches: a reference node that is itself being moved has lost
          // its parent and is refused, as is the root.
          N* parent = ref->parent;
          if (!parent) return fail("reference node not in the document");
          // The index is also taken after the moved nodes left their old places. Moving a before c
          // in a, b, c: the list is b, c by now, c is at 1, and the result is b, a, c.
          auto pos =
              std::find(parent->children.begin(), parent->children.end(), ref) - parent->children.begin();
          insert_at(parent, static_cast<std::size_t>(pos) + (code == op::insert_after ? 1 : 0), moved);
        }
        break;
      }
      case op::push: {
        N* n = get(r.number());
        if (r.failed || !n) return fail("push of unknown node");
        stack.push_back(n);
        break;
      }
      case op::remove: {
        N* n = get(r.number());
        if (r.failed || !n || n->id == 0) return fail("remove of unknown node");
        detach(n);
        forget(n);
        break;
      }
      case op::set_attribute:
      case op::set_attribute_ns: {
        N* n = get(r.number());
        std::string name = r.string();
        // The namespace is read and dropped, so that the value is read from the right byte.
        if (code == op::set_attribute_ns) r.string();
        std::string value = r.string();
        if (r.failed || !n) return fail("bad set attribute");
        set_attr(n, name, value);
        break;
      }
      case op::remove_attribute:
      case op::remove_attribute_ns: {
        N* n = get(r.number());
        std::string name = r.string();
        if (code == op::remove_attribute_ns) r.string();
        if (r.failed || !n) return fail("bad remove attribute");
        remove_attr(n, name);
        break;
      }
      case op::set_text: {
        N* n = get(r.number());
        std::string t = r.string();
        if (r.failed || !n || n->kind != N::Kind::Text) return fail("bad set text");
        n->text = t;
        break;
      }
      case op::set_inner_html: {
        N* n = get(r.number());
        std::string html = r.string();
        if (r.failed || !n) return fail("bad inner html");
        // Iterates over a copy because detach erases from the child list being walked.
        for (N* c : std::vector<N*>(n->children)) {
          detach(c);
          forget(c);
        }
        n->raw = html.empty() ? std::nullopt : std::optional(html);
        break;
      }
      case op::new_listener:
      case op::remove_listener: {
        N* n = get(r.number());
        std::string name = r.string();
        if (r.failed || !n) return fail("bad listener");
        if (code == op::new_listener) {
          n->listeners.insert(name);
          if (name == "mounted") mounted_.push_back(n->id);
        } else {
          n->listeners.erase(name);
        }
        break;
      }
      case op::clear_root: {
        N* root = get(0);
        for (N* c : std::vector<N*>(root->children)) {
          detach(c);
          forget(c);
        }
        stack.clear();
        break;
      }
      default:
        return fail("unknown operation " + std::to_string(code));
    }
  }
}

namespace {
// A template because N is private to TestDocument and cannot be named here; the node type is
// deduced from the caller's pointer.
template <class Node>
void write_html(const Node* n, std::string& out) {
  using Kind = decltype(n->kind);
  if (n->kind == Kind::Text) {
    escape(out, n->text, false);
    return;
  }
  if (n->kind == Kind::Comment) {
    out += "<!---->";
    return;
  }
  out += '<';
  out += n->tag;
  for (auto& [k, v] : n->attrs) {
    out += ' ';
    out += k;
    out += "=\"";
    escape(out, v, true);
    out += '"';
  }
  out += '>';
  // Void elements have no content or end tag. An element with a namespace is not treated as void,
  // whatever its tag.
  if (n->ns.empty() && is_void(n->tag)) return;
  if (n->raw) out += *n->raw;
  for (const Node* c : n->children) write_html(c, out);
  out += "</";
  out += n->tag;
  out += '>';
}
}  // namespace

std::string TestDocument::html() const {
  std::string out;
  for (const N* c : get(0)->children) write_html(c, out);
  return out;
}

std::string TestDocument::outer_html(ElementId id) const {
  std::string out;
  if (const N* n = get(id)) write_html(n, out);
  return out;
}

std::optional<std::string> TestDocument::attribute(ElementId id, const std::string& name) const {
  const N* n = get(id);
  if (!n) return std::nullopt;
  for (auto& [k, v] : n->attrs)
    if (k == name) return v;
  return std::nullopt;
}

std::string TestDocument::property(ElementId id, const std::string& name) const {
  const N* n = get(id);
  if (!n) return {};
  auto it = n->props.find(name);
  return it == n->props.end() ? std::string() : it->second;
}

// Content set through inner HTML is kept as a raw string without nodes, so it does not show up
// here.
std::string TestDocument::text(ElementId id) const {
  std::string out;
  std::function<void(const N*)> walk = [&](const N* n) {
    if (n->kind == N::Kind::Text) out += n->text;
    for (const N* c : n->children) walk(c);
  };
  if (const N* n = get(id)) walk(n);
  return out;
}

bool TestDocument::listens(ElementId id, const std::string& event) const {
  const N* n = get(id);
  return n && n->listeners.contains(event);
}

// Depth first, parent before children, stopping at the first match. The root itself is not tested,
// and properties are not searched.
std::optional<ElementId> TestDocument::find(const std::string& attr, const std::string& value) const {
  std::optional<ElementId> found;
  std::function<bool(const N*)> walk = [&](const N* n) {
    for (auto& [k, v] : n->attrs)
      if (k == attr && v == value) {
        found = n->id;
        return true;
      }
    for (const N* c : n->children)
      if (walk(c)) return true;
    return false;
  };
  for (const N* c : get(0)->children)
    if (walk(c)) break;
  return found;
}

// Ids removed since they were recorded are left out, and the list is emptied, so a recording is
// handed out once.
std::vector<ElementId> TestDocument::take_mounted() {
  std::vector<ElementId> out;
  for (ElementId id : mounted_)
    if (nodes_.contains(id)) out.push_back(id);
  mounted_.clear();
  return out;
}

}  // namespace vdom
