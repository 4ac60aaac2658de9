/*
 * Builds random node trees, makes edited copies of them and writes the HTML that each should
 * produce. Building is recursive: element asks children, children asks any, and any may come back
 * to element with a smaller depth until only texts are left. mutate walks an existing tree and
 * calls the same builders for new parts. Every choice is drawn from the caller's generator, so
 * adding, removing or reordering a draw changes all trees that follow for a seed.
 */
#include "tests/vdom/random_tree.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

using namespace vdom;

namespace testtree {

namespace {

// Covers the characters that need escaping, a no-break space written as its UTF-8 bytes, a
// two-byte letter and the empty text.
const char* words[] = {"a", "bb", "c d", "x<y", "p&q", "\"q\"", "\xc2\xa0nb", "", "ü", "long text here"};
// write gives every element a closing tag, so void elements such as br must not be added here.
const char* tags[] = {"div", "span", "p", "ul", "li", "b", "section"};
const char* keys[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"};

std::string word(std::mt19937& rng) { return words[rng() % std::size(words)]; }
bool chance(std::mt19937& rng, int percent) { return static_cast<int>(rng() % 100) < percent; }

struct LeafProps {
  std::string label;
  int n = 0;
  bool operator==(const LeafProps&) const = default;
};

// Draws of n run from 0 to 5: 0 and 3 give a fragment with two roots, the others a single element.
// New props can thus change the number of nodes a component stands for.
Node leaf(const LeafProps& p) {
  if (p.n % 3 == 0) return fragment({el("i", {}, {text(p.label)}), text("!")});
  return el("i", {attr("data-n", std::to_string(p.n))}, {text(p.label)});
}

Node element(std::mt19937& rng, int depth);

// Of twelve draws, two give a text, one each a placeholder, a fragment and a component, and the
// other seven an element. At depth 0 the result is a text whatever was drawn, which ends the
// recursion.
Node any(std::mt19937& rng, int depth) {
  int r = static_cast<int>(rng() % 12);
  if (depth <= 0 || r < 2) return text(word(rng));
  if (r == 2) return placeholder();
  if (r == 3) {
    std::vector<Node> kids;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) kids.push_back(any(rng, depth - 1));
    return fragment(std::move(kids));
  }
  if (r == 4) return component(leaf, LeafProps{word(rng), static_cast<int>(rng() % 6)});
  return element(rng, depth);
}

std::vector<Node> children(std::mt19937& rng, int depth, bool with_keys) {
  std::vector<Node> kids;
  if (with_keys) {
    // Cutting a shuffled pool to between 0 and 5 entries gives keys that are distinct and in
    // random order.
    std::vector<std::string> pool(std::begin(keys), std::end(keys));
    std::shuffle(pool.begin(), pool.end(), rng);
    pool.resize(rng() % 6);
    for (auto& k : pool) kids.push_back(vdom::keyed(k, any(rng, depth - 1)));
  } else {
    for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i) kids.push_back(any(rng, depth - 1));
  }
  return kids;
}

Node element(std::mt19937& rng, int depth) {
  if (chance(rng, 10)) {
    return svg("svg", {attr("class", word(rng))},
               {svg("path", {attr("d", "M0 " + std::to_string(rng() % 9))}), svg("g", {}, {})});
  }
  // The class comes first on every plain element, and mutate relies on finding it at index 0.
  std::vector<Prop> props{attr("class", word(rng))};
  if (chance(rng, 50)) props.push_back(attr("data-k", word(rng)));
  if (chance(rng, 8)) {
    props.push_back(inner_html("<b>raw " + std::to_string(rng() % 5) + "</b>"));
    return el(tags[rng() % std::size(tags)], std::move(props));
  }
  return el(tags[rng() % std::size(tags)], std::move(props), children(rng, depth, chance(rng, 40)));
}

// An empty list counts as unkeyed, so a node later added to it gets no key.
bool all_keyed(const std::vector<Node>& v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](const Node& n) { return n.key.has_value(); });
}

}  // namespace

Node generate(std::mt19937& rng, int depth) {
  return el("div", {attr("class", "root")}, children(rng, depth, false));
}

Node mutate(const Node& src, std::mt19937& rng, int depth) {
  // Edits go to a copy, so the source tree stays as it was for the caller to compare or render.
  Node n = src;
  switch (n.kind) {
    case Node::Kind::Text:
      // A text node holds its text in tag.
      if (chance(rng, 30)) n.tag = word(rng);
      return n;
    case Node::Kind::Component:
      if (chance(rng, 30)) n = component(leaf, LeafProps{word(rng), static_cast<int>(rng() % 6)});
      return n;
    case Node::Kind::Placeholder:
      if (chance(rng, 20) && depth > 0) return any(rng, depth);
      return n;
    default:
      break;
  }
  if (depth > 0 && chance(rng, 5)) {  // replace the whole subtree
    Node fresh = any(rng, depth);
    fresh.key = n.key;
    // An element may be replaced by whatever was drawn, but a fragment only by another fragment.
    // Otherwise the draw is dropped and the fragment goes on to the edits below.
    if (fresh.kind == Node::Kind::Fragment || n.kind == Node::Kind::Element) return fresh;
  }
  if (n.kind == Node::Kind::Element && n.ns.empty()) {
    if (chance(rng, 20)) n.attrs[0].value = word(rng);
    if (chance(rng, 15)) {
      // Removes an attribute only when two or more are left, so the class at index 0 survives.
      if (n.attrs.size() > 1)
        n.attrs.pop_back();
      else
        n.attrs.push_back(attr("data-k", word(rng)));
    }
    if (n.inner_html) {
      if (chance(rng, 20)) n.inner_html = "<i>raw " + std::to_string(rng() % 5) + "</i>";
      if (chance(rng, 10)) {
        // Raw HTML and children exclude each other, since write would print both one after the
        // other. Each switch clears one before setting the other.
        n.inner_html.reset();
        n.children = children(rng, depth, false);
      }
      return n;
    }
    if (chance(rng, 5)) {
      n.children.clear();
      n.inner_html = "<b>now raw</b>";
      return n;
    }
  }
  auto& kids = n.children;
  const bool keyed = all_keyed(kids);
  for (auto& k : kids)
    if (chance(rng, 35)) k = mutate(k, rng, depth - 1);
  if (n.kind == Node::Kind::Element && n.ns.empty()) {
    // Only keyed children are shuffled; erasing and inserting below apply to unkeyed lists too.
    if (keyed && chance(rng, 40)) std::shuffle(kids.begin(), kids.end(), rng);
    if (!kids.empty() && chance(rng, 20)) kids.erase(kids.begin() + static_cast<long>(rng() % kids.size()));
    if (chance(rng, 25) && depth > 0) {
      Node add = any(rng, depth - 1);
      if (keyed) {
        std::set<std::string> used;
        for (auto& k : kids) used.insert(*k.key);
        for (auto* k : keys)
          if (!used.contains(k)) {
            add.key = k;
            break;
          }
        // All ten keys are in use, and a repeated key would break the rule that siblings have
        // distinct ones, so nothing is added.
        if (!add.key) return n;
      }
      // The modulus is one more than the size, so the new node can also land at the end, and an
      // empty list works.
      kids.insert(kids.begin() + static_cast<long>(rng() % (kids.size() + 1)), std::move(add));
    }
  }
  if (n.kind == Node::Kind::Fragment && kids.empty()) return placeholder();
  return n;
}

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, or the "&" of a fresh "&amp;" would be replaced
  // forever. In "p&q" the match is at 1 and the search resumes at 6, on the q. The text searched
  // for must not be empty.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The expected escaping, rule by rule ("&" first so the entities added later stay whole),
// written apart from the page's own so a fault in either shows.
void escape(std::string& out, std::string s, bool attr) {
  replace_all(s, "&", "&amp;");
  replace_all(s, "<", "&lt;");
  replace_all(s, ">", "&gt;");
  // Quotes need escaping only inside an attribute; in a text they stay as they are.
  if (attr) replace_all(s, "\"", "&quot;");
  replace_all(s, "\u00a0", "&nbsp;");
  out += s;
}

void write(const Node& n, std::string& out) {
  switch (n.kind) {
    case Node::Kind::Text:
      escape(out, n.tag, false);
      return;
    case Node::Kind::Placeholder:
      out += "<!---->";
      return;
    case Node::Kind::Fragment:
      for (auto& c : n.children) write(c, out);
      return;
    case Node::Kind::Component:
      // A component adds no markup of its own. It can be rendered here without a runtime because
      // leaf uses nothing but its props.
      write(n.component->render(), out);
      return;
    case Node::Kind::Element:
      break;
  }
  out += "<" + n.tag;
  for (auto& a : n.attrs) {
    // An attribute without a value is left out entirely, name included.
    if (!a.value) continue;
    out += " " + a.name + "=\"";
    escape(out, *a.value, true);
    out += "\"";
  }
  out += ">";
  // Raw HTML is written as it stands, without escaping.
  if (n.inner_html) out += *n.inner_html;
  for (auto& c : n.children) write(c, out);
  out += "</" + n.tag + ">";
}

}  // namespace

std::string expected_html(const Node& n) {
  std::string out;
  write(n, out);
  return out;
}

}  // namespace testtree
