#pragma once
// A document in memory that applies edit batches as the page's interpreter does, so
// renders can be checked without a browser. html() serialises like the DOM's innerHTML.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vdom/node.hpp"

namespace vdom {

class TestDocument {
 public:
  TestDocument();
  ~TestDocument();

  // Applies one batch; an error names the first malformed operation.
  std::expected<void, std::string> apply(std::span<const std::uint8_t> batch);

  std::string html() const;  // the root's content
  std::string outer_html(ElementId id) const;
  bool exists(ElementId id) const { return nodes_.contains(id); }
  std::optional<std::string> attribute(ElementId id, const std::string& name) const;
  std::string property(ElementId id, const std::string& name) const;  // "value", "checked"
  std::string text(ElementId id) const;                               // text content
  bool listens(ElementId id, const std::string& event) const;
  // The first element (document order) whose attribute has the value.
  std::optional<ElementId> find(const std::string& attr, const std::string& value) const;
  // Elements given a "mounted" listener since the last call, in order.
  std::vector<ElementId> take_mounted();
  std::size_t node_count() const { return nodes_.size(); }

 private:
  struct N;
  N* get(ElementId id) const;
  void detach(N* n);
  void forget(N* n);
  std::unordered_map<ElementId, std::unique_ptr<N>> nodes_;
  std::vector<ElementId> mounted_;
};

}  // namespace vdom
