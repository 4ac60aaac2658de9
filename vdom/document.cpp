/*
 * Looks up the window's document in the context and turns the properties of head elements into
 * attribute lists. Each create method fills a HeadList, then gives after_render a closure that
 * owns the finished attributes and calls create_head_element when it runs. The closure holds a
 * plain this pointer and does not keep the document alive.
 */
#include "vdom/document.hpp"

#include "vdom/runtime.hpp"

namespace vdom {

namespace {

// The attribute list of a head element, built in the order its properties are given.
struct HeadList {
  HeadAttributes attrs;

  // Equal names are not merged: an additional attribute and a set property of the same name both
  // stay in the list, the additional one first.
  explicit HeadList(HeadAttributes additional) : attrs(std::move(additional)) {}
  HeadList& add(const char* name, const std::optional<std::string>& value) {
    if (value) attrs.emplace_back(name, *value);
    return *this;
  }
  // A property set to false is still written, as "false"; only an unset one is left out.
  HeadList& add(const char* name, std::optional<bool> value) {
    if (value) attrs.emplace_back(name, *value ? "true" : "false");
    return *this;
  }
};

// The text of a single text child; none for no children, several, or another kind.
std::optional<std::string> text_contents(const std::vector<Node>& children) {
  // Several text children give none rather than a joined string. A text node keeps its text in
  // tag.
  if (children.size() != 1 || children.front().kind != Node::Kind::Text) return std::nullopt;
  return children.front().tag;
}

}  // namespace

std::shared_ptr<Document> document() {
  if (auto* d = find_context<std::shared_ptr<Document>>()) return *d;
  return nullptr;
}

void Document::create_meta(MetaProps p) {
  HeadList list(std::move(p.additional_attributes));
  list.add("property", p.property)
      .add("name", p.name)
      .add("charset", p.charset)
      .add("http-equiv", p.http_equiv)
      .add("content", p.content)
      .add("data", p.data);
  // The list is local to this call, so its attributes move into the closure.
  after_render([this, attrs = std::move(list.attrs)] { create_head_element("meta", attrs, std::nullopt); });
}

void Document::create_script(ScriptProps p) {
  HeadList list(std::move(p.additional_attributes));
  list.add("defer", p.defer)
      .add("crossorigin", p.crossorigin)
      .add("fetchpriority", p.fetchpriority)
      .add("integrity", p.integrity)
      .add("nomodule", p.nomodule)
      .add("nonce", p.nonce)
      .add("referrerpolicy", p.referrerpolicy)
      .add("type", p.type)
      .add("src", p.src);
  // text_contents runs here, while p still exists, and the closure keeps its result.
  after_render([this, attrs = std::move(list.attrs), contents = text_contents(p.children)] {
    create_head_element("script", attrs, contents);
  });
}

void Document::create_style(StyleProps p) {
  HeadList list(std::move(p.additional_attributes));
  list.add("href", p.href).add("media", p.media).add("nonce", p.nonce).add("title", p.title);
  after_render([this, attrs = std::move(list.attrs), contents = text_contents(p.children)] {
    create_head_element("style", attrs, contents);
  });
}

void Document::create_link(LinkProps p) {
  HeadList list(std::move(p.additional_attributes));
  list.add("rel", p.rel)
      .add("media", p.media)
      .add("title", p.title)
      .add("disabled", p.disabled)
      .add("as", p.as)
      .add("sizes", p.sizes)
      .add("href", p.href)
      .add("crossOrigin", p.cross_origin)
      .add("referrerPolicy", p.referrer_policy)
      .add("fetchPriority", p.fetch_priority)
      .add("hrefLang", p.href_lang)
      .add("integrity", p.integrity)
      .add("type", p.type)
      .add("blocking", p.blocking)
      .add("onload", p.onload);
  after_render([this, attrs = std::move(list.attrs)] { create_head_element("link", attrs, std::nullopt); });
}

}  // namespace vdom
