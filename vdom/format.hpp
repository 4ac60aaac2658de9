#pragma once
// Operation codes and primitive encoding of an edit batch (see vdom/FORMAT.md).
#include <cstdint>
#include <string_view>
#include <vector>

#include "vdom/node.hpp"

namespace vdom::op {

// The one definition of the codes: the build reads this enum (`name = number,` entries,
// vdom/page_ops.cmake) to make the page interpreter's table.
enum Code : std::uint8_t {
  create_element = 1,        // id, tag                  push
  create_element_ns = 2,     // id, tag, ns              push
  create_text = 3,           // id, text                 push
  create_placeholder = 4,    // id                       push
  append_children = 5,       // n        pop n, append to the node now on top
  append_to = 6,             // id, n    pop n, append to node id
  insert_before = 7,         // id, n    pop n, insert before node id
  insert_after = 8,          // id, n    pop n, insert after node id
  push = 9,                  // id       push an existing node (to move it)
  remove = 10,               // id       remove the node; its subtree's ids are forgotten
  set_attribute = 11,        // id, name, value
  set_attribute_ns = 12,     // id, name, ns, value
  remove_attribute = 13,     // id, name
  remove_attribute_ns = 14,  // id, name, ns
  set_text = 15,             // id, text
  set_inner_html = 16,       // id, html
  new_listener = 17,         // id, event name
  remove_listener = 18,      // id, event name
  clear_root = 19,           //          empty the root; forget every id but 0
  end_of_batch = 27,
};

}  // namespace vdom::op

namespace vdom {

// Writes one batch: LEB128 unsigned numbers, strings as length + UTF-8 bytes.
class BatchWriter {
 public:
  void code(op::Code c) { buf_.push_back(c); }
  void number(std::uint32_t v) {
    while (v >= 0x80) {
      buf_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    buf_.push_back(static_cast<std::uint8_t>(v));
  }
  void string(std::string_view s) {
    number(static_cast<std::uint32_t>(s.size()));
    buf_.insert(buf_.end(), s.begin(), s.end());
  }
  // Ends the batch and hands it over, leaving the writer empty.
  std::vector<std::uint8_t> finish() {
    code(op::end_of_batch);
    auto out = std::move(buf_);
    buf_.clear();
    return out;
  }
  std::size_t size() const { return buf_.size(); }

 private:
  std::vector<std::uint8_t> buf_;
};

}  // namespace vdom
