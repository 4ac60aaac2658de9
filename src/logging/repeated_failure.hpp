#pragma once
// A failure that repeats, such as a write tried again every second on a full disk, is logged
// once per kind: again only after another kind of failure or a success.
#include <optional>
#include <string>
#include <string_view>

namespace logging {

class RepeatedFailure {
 public:
  // Whether `kind` is not the failure seen last, which it becomes.
  bool is_new(std::string_view kind) {
    if (last_ == kind) return false;
    last_ = std::string(kind);
    return true;
  }
  void succeeded() { last_.reset(); }

 private:
  std::optional<std::string> last_;
};

}  // namespace logging
