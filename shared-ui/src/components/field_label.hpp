#pragma once
// The label of the row a control stands in. A card's row provides it, or a dialog for its field;
// the number field, the text field, the slider and the drop-down give it to screen readers as
// their name, which their own text (a number, a choice, what was typed) does not say.
#include <optional>
#include <string>

#include "vdom/runtime.hpp"

namespace shared_ui::components {

struct FieldLabel {
  std::string text;
};

// The label the nearest labelled row provides; none outside one. Called while rendering.
inline std::optional<std::string> field_label() {
  const auto label = vdom::try_use_context<FieldLabel>();
  if (!label || label->text.empty()) return std::nullopt;
  return label->text;
}

}  // namespace shared_ui::components
