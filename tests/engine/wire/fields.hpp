#pragma once
// Record texts assembled from (field, value) pairs, so a test can leave one field out.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wire_test {

using Fields = std::vector<std::pair<std::string_view, std::string_view>>;

// "(a:1,b:2)" without the field named `skip`.
inline std::string record_text(const Fields& fields, std::string_view skip = {}) {
  std::string out = "(";
  for (const auto& [name, value] : fields) {
    if (name == skip) continue;
    if (out.size() > 1) out += ',';
    out.append(name).append(":").append(value);
  }
  return out + ")";
}

}  // namespace wire_test
