#include "vdom/document.hpp"

#include "vdom/runtime.hpp"

namespace vdom {

std::shared_ptr<Document> document() {
  if (auto* d = find_context<std::shared_ptr<Document>>()) return *d;
  return nullptr;
}

}  // namespace vdom
